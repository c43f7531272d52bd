#pragma once

// What the class-session browser asks and tells its owner (the daemon) about teachers' class
// sessions: credentials per class, sessions that can be joined, found and lost sessions. The
// browser does not browse yet, so it has nothing to ask or tell; its calls come with browsing.
class OVKClassSessionBrowserDelegate {
public:
    virtual ~OVKClassSessionBrowserDelegate() = default;
};
