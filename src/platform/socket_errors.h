#pragma once

// Error codes of failed socket calls in the Windows Sockets numbering on every
// system, so that one table of names and explanations serves all of them.
namespace Platform {

// The calling thread's last socket error, as a Windows Sockets code. Call it
// right after the failed call, before anything else can overwrite it.
int lastSocketError();

// A POSIX errno value as the Windows Sockets code of the same failure; values
// without a counterpart are returned unchanged, 0 stays 0.
int wsaErrorFromErrno(int errnoValue);

} // namespace Platform
