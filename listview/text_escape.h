// Names read from a volume are outside input: a name may hold CR, LF, TAB,
// ESC or any other control character. Before such a text goes into the list
// outputs or to a terminal its control characters are made visible, so that
// every entry keeps to its own line and field and no escape sequence reaches
// the terminal.
//
// Control characters are C0 (0x00-0x1F), DEL (0x7F) and C1 (U+0080-U+009F,
// which some terminals obey like ESC sequences). A byte that is not part of
// valid UTF-8 is treated like a control character.
#pragma once

#include <string>
#include <string_view>

// One field of the saved list: every byte of a control character becomes
// \xHH (two lower-case hex digits: CR is \x0d, U+009B is \xc2\x9b). A
// backslash that is data and would read as the start of such an escape (a
// backslash followed by 'x' and two hex digits) becomes \x5c; every other
// backslash, such as those between the components of a directory, stays.
std::string EscapeListField(std::string_view text);

// A text for a terminal: as EscapeListField, except that line feeds and TABs
// (which message texts use for their layout) stay and backslashes stay as
// they are.
std::string EscapeForTerminal(std::string_view text);

// A text as a JSON string literal, quotes included: '"' and '\' escaped,
// control characters by JSON's rules (\b \t \n \f \r, \u00XX for the others,
// DEL and C1 as \u007f and \u0080-\u009f), a byte that is not part of valid
// UTF-8 as \ufffd.
std::string JsonString(std::string_view text);
// JsonString's literal added to the end of `out`.
void AppendJsonString(std::string& out, std::string_view text);
