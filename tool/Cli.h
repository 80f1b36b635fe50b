// runCli is zovmaker's command dispatcher: it decides what the command line
// asks for, produces the whole reply text and returns the exit status. It
// never writes to a stream itself; the entry point prints the reply.
//
// Exit status: 0 success; 1 an open, a step or the save failed; 2 wrong
// arguments or a malformed recipe (and a call with no arguments at all).
#pragma once

#include "tool/AudioReader.h"
#include "tool/JsonValue.h"
#include "tool/ParamSpec.h"

#include <functional>
#include <string>
#include <vector>

namespace tw6::maker::cli {

// Reads all of standard input, unchanged.
using StdinReader = std::function<std::string()>;

int runCli(const std::vector<std::string>& args, const AudioReader& reader, const std::string& version,
           const StdinReader& readStdin, std::string& output);

// The plain-text usage (the only reply that is not JSON).
std::string usageText(const std::string& version);

// The envelope every JSON reply opens with: "ok", "tool", "version", "command".
json::Value header(const std::string& version, const char* command, bool ok);

// Replaces the output with the usage-error reply for the message; the caller
// returns status 2.
void usageError(std::string& output, const std::string& version, const std::string& message);

// The members of a recipe's "new" object, as the steps listing shows them.
const std::vector<ParamSpec>& newDocumentParams();

// The text that explains how recipes name channels, articulations, groups and
// samples.
extern const char* const kReferencesHelp;

}  // namespace tw6::maker::cli
