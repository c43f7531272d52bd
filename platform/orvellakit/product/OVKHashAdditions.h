#pragma once

#include <string>
#include <string_view>

// The SHA-1 digest of the string's bytes as 40 lowercase hexadecimal digits: a short, stable name
// for a long text (a URL becomes the name of its cached file). Not for anything secret.
std::string ovk_sha1Hash(std::string_view text);
