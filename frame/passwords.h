#pragma once
// Operator passwords: the run-length coding of old operator tables, and the
// salted slow hash (Argon2id) that every new or changed password is stored as.
#include <QString>
#include <stdexcept>

// A stored form whose count character is not a decimal digit.
class EPasswordCoding : public std::runtime_error {
public:
    EPasswordCoding();
};

// Run-length coding: each character followed by how often it repeats there
// (1 to 9). The empty password encodes as the empty text.
QString EncodePassword(const QString& password);
// Inverse of EncodePassword; a last character without a count is ignored.
// Throws EPasswordCoding when a count is not a digit.
QString DecodePassword(const QString& stored);

// How much work a new hash costs. Interactive is what the program uses;
// Minimum is for tests, where hundreds of hashes must stay quick.
enum class PasswordHashCost { Interactive, Minimum };
void SetPasswordHashCost(PasswordHashCost cost);
PasswordHashCost CurrentPasswordHashCost();

// Argon2id in the libsodium string form ("$argon2id$v=19$m=...").
// Throws std::runtime_error when the hash cannot be made (out of memory).
QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);
// Longest text HashPassword returns: the stored field must hold this many.
int PasswordHashMaxLength();

// Does the typed password match the stored form, whichever form it is in?
// An old run-length form is decoded and compared exactly (case included);
// a bad old form throws EPasswordCoding.
bool PasswordMatches(const QString& stored, const QString& typed);
