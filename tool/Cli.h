// runCli is zovmaker's command dispatcher: it decides what the command line
// asks for, produces the whole reply text and returns the exit status. It
// never writes to a stream itself; the entry point prints the reply.
//
// Exit status: 0 success; 1 an open, a step or the save failed; 2 wrong
// arguments or a malformed recipe (and a call with no arguments at all);
// kReplyNotWrittenStatus where the entry point could not write the reply.
#pragma once

#include "editing/AudioReader.h"
#include "tool/JsonValue.h"
#include "tool/ParamSpec.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tw6::maker::cli {

// The most bytes a recipe may have, from a file or standard input. A
// recipe is checked against it while it is read, so that an endless input
// is refused instead of filling the memory.
inline constexpr std::size_t kMaxRecipeBytes = std::size_t{64} << 20;

// The status of any command whose reply could not be written to standard
// output, whatever the command's own status was.
inline constexpr int kReplyNotWrittenStatus = 3;

// Reads standard input, unchanged, to its end or until it holds more than
// kMaxRecipeBytes (what is read then is longer than any recipe may be).
using StdinReader = std::function<std::string()>;

// The failure of a step, or of a whole run, that ran out of memory; its
// number is the one every failure for want of memory has.
extern const char* const kOutOfMemoryText;

int runCli(const std::vector<std::string>& args, const AudioReader& reader, const std::string& version,
           const StdinReader& readStdin, std::string& output);

// The plain-text usage (the only reply that is not JSON).
std::string usageText(const std::string& version);

// The envelope every JSON reply opens with: "ok", "tool", "version", "command".
json::Value header(const std::string& version, const char* command, bool ok);

// The reply of a run that stopped before it could reply in full (out of
// memory, interrupted): the envelope with "ok" false, then "error" and
// "message". Small, so that it can still be made when memory is short.
std::string stoppedReply(const std::string& version, const std::string& command, const char* code,
                         const std::string& message);

// Replaces the output with the usage-error reply for the message; the caller
// returns status 2.
void usageError(std::string& output, const std::string& version, const std::string& message);

// The members of a recipe's "new" object, as the steps listing shows them.
const std::vector<ParamSpec>& newDocumentParams();

// The text that explains how recipes name channels, articulations, groups and
// samples.
extern const char* const kReferencesHelp;

}  // namespace tw6::maker::cli
