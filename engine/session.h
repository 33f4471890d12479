#pragma once
// Session-wide engine settings.
#include <string>
#include <vector>

namespace engine {

// Code page given to new tables whose CreateOptions::codePage is 0.
// Starts at 936 (GBK), the code page of Corvane's tables.
void setDefaultCodePage(int codePage);
int defaultCodePage();

// Passwords of the session: a protected table opens when one of them (or
// the password of its OpenOptions) is its password. Kept in memory only.
void addPassword(const std::string& password);
void removePassword(const std::string& password);
std::vector<std::string> passwords();


// The session's private directory: where side tables of a batch move
// ("problems", "keyviol") and the wizard's report table live. Made on
// first use as a fresh folder only this user may enter, under $TMPDIR (or
// /tmp), and removed with its contents when the program ends; a folder
// set with setPrivateDirectory is the caller's and is kept.
std::string privateDirectory();
// Uses `path` (which must be an existing folder) from now on.
void setPrivateDirectory(const std::string& path);

}  // namespace engine
