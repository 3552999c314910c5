// Read-ahead on the sockets of connections to PipeWire's pulse server. That
// server sends a stream's audio through the socket, a message per fragment,
// and libpulse reads each message with two recvmsg calls, its 20-byte header
// and then its payload: two system calls per stream per 10 ms. On a socket
// with read-ahead, the process's recvmsg (this file's definition, which the
// program's link puts ahead of the C library's, as with getpid) reads
// everything waiting at once into a buffer of the socket's own and serves
// libpulse's reads from it, so a pass costs one read per connection however
// many messages came.
//
// The bytes read ahead are no longer in the socket, so a poll no longer shows
// them: the event loop asks HasReadAhead and counts such a socket as readable
// without polling it (pulse_event_loop.cpp). Credentials the kernel passed
// with the bytes go with every read served from them (one read never joins two
// writers' bytes); descriptors passed go with the first read only, as the
// kernel hands them out. PulseAudio itself passes descriptors (its shared
// memory) and sends its audio through shared memory anyway, so read-ahead is
// for PipeWire's connections alone.
//
// Only reads of libpulse's shape are served from the buffer (one buffer, no
// address, no flags); any other recvmsg on the socket goes to the kernel.
// Thread-safe: one lock guards every socket's buffer; sockets without
// read-ahead cost a relaxed atomic load.
#pragma once

#include <cstddef>

namespace standin {

// Reads ahead on socket `fd` from now on.
void EnableReadAhead(int fd);
// Stops reading ahead on `fd` and drops what was read ahead: the socket is
// about to close, or its descriptor number to be reused.
void DisableReadAhead(int fd);
// Whether bytes read ahead on `fd` wait to be read.
bool HasReadAhead(int fd);

// The size of a socket's read-ahead buffer: a read asking for at least this
// much, with nothing read ahead, goes to the kernel directly.
inline constexpr std::size_t kReadAheadBytes = 64 * 1024;

}  // namespace standin
