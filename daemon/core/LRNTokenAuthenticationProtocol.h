#pragma once

#include <string_view>

// A set of accepted tokens: the session tokens and feature tokens ("<session token>-<feature>")
// that the student has already accepted, which the consent gate consults before it asks.
class LRNTokenAuthenticationProtocol {
public:
    virtual ~LRNTokenAuthenticationProtocol() = default;

    virtual bool isTokenAuthenticated(std::string_view token) const = 0;
    virtual void authenticateToken(std::string_view token) = 0;
    virtual void deauthenticateToken(std::string_view token) = 0;
};
