// JSON text for the host's --json output.
#pragma once

#include <string>

// A JSON string literal of text, quotes included.
std::string jsonString(const std::string& text);
