#include "frame/passwords.h"

#include <sodium.h>

#include <QByteArray>
#include <atomic>

EPasswordCoding::EPasswordCoding()
    : std::runtime_error("口令表中的密码编码已损坏（计数不是数字）") {}

QString EncodePassword(const QString& password) {
    QString e;
    if (password.isEmpty()) return e;
    e.reserve(password.size() * 2);
    e += password.at(0);
    e += QLatin1Char('1');
    for (qsizetype i = 1; i < password.size(); ++i) {
        const QChar c = e.at(e.size() - 2);
        const QChar d = e.at(e.size() - 1);
        if (password.at(i) == c && d < QLatin1Char('9')) {
            e[e.size() - 1] = QChar(d.unicode() + 1);
        } else {
            e += password.at(i);
            e += QLatin1Char('1');
        }
    }
    return e;
}

QString DecodePassword(const QString& stored) {
    QString p;
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) {
        const QChar count = stored.at(i + 1);
        if (count < QLatin1Char('0') || count > QLatin1Char('9')) throw EPasswordCoding();
        p += QString(count.unicode() - '0', stored.at(i));
    }
    return p;
}

namespace {

std::atomic<PasswordHashCost> g_cost{PasswordHashCost::Interactive};

void ensureSodium() {
    static const int rc = sodium_init();
    if (rc < 0) throw std::runtime_error("密码库无法初始化");
}

}  // namespace

void SetPasswordHashCost(PasswordHashCost cost) { g_cost = cost; }
PasswordHashCost CurrentPasswordHashCost() { return g_cost; }

QString HashPassword(const QString& password) {
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    const bool minimum = g_cost == PasswordHashCost::Minimum;
    const unsigned long long ops =
        minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const size_t mem = minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("内存不足，无法保存密码");
    }
    const QString hash = QString::fromLatin1(out);
    sodium_memzero(out, sizeof out);
    return hash;
}

bool IsPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX));
}

int PasswordHashMaxLength() { return crypto_pwhash_STRBYTES - 1; }

bool PasswordMatches(const QString& stored, const QString& typed) {
    if (IsPasswordHash(stored)) {
        ensureSodium();
        const QByteArray h = stored.toLatin1();
        const QByteArray utf8 = typed.toUtf8();
        return crypto_pwhash_str_verify(h.constData(), utf8.constData(),
                                        static_cast<unsigned long long>(utf8.size())) == 0;
    }
    return DecodePassword(stored) == typed;
}
