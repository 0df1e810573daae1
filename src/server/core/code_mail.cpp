/*
 * Sends a login code by SMTP through libcurl. It builds a plain-text UTF-8 message with an encoded
 * subject and uploads it through a read callback that hands out the text in chunks. It throws
 * std::runtime_error when curl cannot start or the transfer fails, and it blocks until curl
 * finishes or 30 seconds pass.
 */
#include "code_mail.h"

#include <curl/curl.h>

#include <QDateTime>

#include <cstring>
#include <stdexcept>

namespace qserver {

namespace {

// Upload state: sent counts the bytes already given to curl, so each callback continues where the
// last one stopped.
struct Payload {
    std::string text;
    size_t sent = 0;
};

size_t readPayload(char *buffer, size_t size, size_t count, void *user) {
    auto *p = static_cast<Payload *>(user);
    // Copies at most the buffer curl offers; once sent reaches the end it returns 0, which tells
    // curl the message is complete.
    const size_t n = std::min(size * count, p->text.size() - p->sent);
    std::memcpy(buffer, p->text.data() + p->sent, n);
    p->sent += n;
    return n;
}

} // namespace

void mailCode(const MailSettings &settings, const QString &email, const QString &code) {
    const std::string to = email.toStdString();
    // The subject in RFC 2047 form: base64 of the UTF-8 text.
    const std::string subject = "=?UTF-8?B?" + QStringLiteral("Quorvel 登录验证码").toUtf8().toBase64().toStdString() + "?=";
    const std::string text = QStringLiteral("您的 Quorvel 登录验证码是 %1，10 分钟内有效。如果这不是您本人的操作，请忽略此邮件。").arg(code).toStdString();
    Payload payload;
    // Header lines end in CRLF, and a blank line separates the headers from the body.
    payload.text = "Date: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toStdString() + "\r\n" +
                   "To: <" + to + ">\r\nFrom: <" + settings.from + ">\r\nSubject: " + subject +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text + "\r\n";

    CURL *curl = curl_easy_init();
    if (!curl) throw std::runtime_error("libcurl cannot start");
    // The envelope recipient is wrapped in angle brackets; the list is freed after the transfer.
    curl_slist *recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings.url.c_str());
    // With CURLUSESSL_ALL the transfer fails rather than going out in plain text when TLS cannot
    // be set up.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));   // STARTTLS or nothing
    // With an empty user name no credentials are set at all.
    if (!settings.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
    }
    // libcurl copies string options, so the temporary may end with this statement.
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + settings.from + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode rc = curl_easy_perform(curl);
    // Both are released before the result is checked, so a failed send leaks neither the handle
    // nor the list.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("mail not sent: ") + curl_easy_strerror(rc));
}

} // namespace qserver
