#pragma once

#include <QUrl>

// Whether the app may send to an outside service at `address` (with credentials or user data): https anywhere, or
// plain http to this machine only while the content server is on this machine over http too (the whole installation
// runs locally, as in tests). Never an address with user info in it.
bool serviceAddressAllowed(const QUrl& address);
