#pragma once

// Standalone Asio, for the sources that do socket I/O. Include this, never <asio.hpp> itself, so
// that every user is configured alike.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif

// Asio's fenced blocks use a fence that ThreadSanitizer does not model; its own locks order what
// the fence would, and the compiler's note about it would be an error under our warning flags.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <asio.hpp>
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif
