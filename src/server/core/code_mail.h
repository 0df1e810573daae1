#pragma once

#include <QString>

#include <string>

namespace qserver {

struct MailSettings {
    std::string url;        // smtp://host:587 (STARTTLS is required) or smtps://host:465
    std::string from;       // the sender address
    std::string user;       // login name; empty: no login
    std::string password;   // from the environment or a file, never from the command line
};

// Mails the sign-in code. Throws std::runtime_error when the mail server refuses it.
void mailCode(const MailSettings &settings, const QString &email, const QString &code);

} // namespace qserver
