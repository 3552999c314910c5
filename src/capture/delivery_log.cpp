/*
 * Records, block by block, the frames the endpoint brought, the frames queued and the frames
 * taken, into storage reserved when the log is made, and writes them as text lines to its path
 * when the log is destroyed. NoteBrought adds to a running count, NoteBlock stores that count with
 * the block's own two and resets it, and NoteDiscarded drops it.
 */
#include "capture/delivery_log.h"

#include "base/unique_handle.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

namespace velmoravad {
namespace {

// Saturates rather than wraps: 5,000,000,000 frames records as 4294967295.
std::uint32_t Clamped(std::size_t frames) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(frames, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

DeliveryLog::DeliveryLog(std::wstring path) : path_(std::move(path)) {
  // Reserving the cap up front means NoteBlock's push_back never reallocates; a std::bad_alloc
  // here leaves the constructor.
  blocks_.reserve(kDeliveryLogBlocks);
}

DeliveryLog::~DeliveryLog() {
  // Text can throw std::bad_alloc, which must not leave the destructor.
  try {
    const std::string text = Text();
    // CREATE_ALWAYS replaces any earlier log at this path; share mode 0 keeps other openers out
    // while it is written.
    const UniqueHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return;
    DWORD written = 0;
    // A line is at most 33 bytes, three 10-digit numbers with their separators, so 30,000 blocks
    // make at most 990,000 bytes and fit a DWORD.
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } catch (const std::bad_alloc&) {
    // A log whose text cannot be made is left out, as one that cannot be written.
  }
}

void DeliveryLog::NoteBlock(std::size_t queued, std::size_t taken) {
  // Past the cap a block is dropped, but brought_ is still reset so later counts do not pile up.
  if (blocks_.size() < kDeliveryLogBlocks) {
    blocks_.push_back({Clamped(brought_), Clamped(queued), Clamped(taken)});
  }
  brought_ = 0;
}

std::string DeliveryLog::Text() const {
  std::string text;
  for (const Block& block : blocks_) {
    text += std::to_string(block.brought) + ' ' + std::to_string(block.queued) + ' ' +
            std::to_string(block.taken) + '\n';
  }
  return text;
}

std::wstring DeliveryLogPathFor(const std::wstring& endpointId) {
  // With no buffer the call returns the size needed including the terminator: 0 when the variable
  // is unset, 1 when it is empty.
  const DWORD needed = GetEnvironmentVariableW(kDeliveryLogDirectoryVariable, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring directory(needed, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(kDeliveryLogDirectoryVariable, directory.data(), needed);
  // A length at or above the buffer size means the value grew between the two calls.
  if (length == 0 || length >= needed) return {};
  directory.resize(length);
  constexpr std::wstring_view kNotInFileNames = L"\\/:*?\"<>|";
  std::wstring name = endpointId;
  std::replace_if(
      name.begin(), name.end(),
      [kNotInFileNames](wchar_t c) {
        // Control characters and the reserved ones become '_': "a:b\\c" names the file
        // "a_b_c.txt".
        return c < L' ' || kNotInFileNames.find(c) != std::wstring_view::npos;
      },
      L'_');
  // Windows takes '/' between a path's parts as well as '\\'.
  return directory + L"/" + name + L".txt";
}

}  // namespace velmoravad
