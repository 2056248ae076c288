#pragma once

#include <QString>

namespace logging {

// Masks credentials before a text reaches any log: values of "token=" and other credential
// parameters in queries and form bodies, Authorization and app-secret headers, and JSON members
// whose key names a token, password, secret or authorization. The rest of the text is unchanged.
QString redact(const QString& text);

inline constexpr const char* kRedacted = "<redacted>";

}  // namespace logging
