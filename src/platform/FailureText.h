#pragma once

#include <QString>

struct HttpResult;

// What a screen says when a request never got an answer: the platform's own
// description kept in a sentence that names the host and what to do next.
namespace FailureText {

// `host` names the host as the user knows it: "sales host", "tools host".
QString transport(const QString &host, const HttpResult &result);

} // namespace FailureText
