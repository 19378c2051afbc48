// Text forms of Internet mail that the mail code and the layer's mail
// stand-in share: what counts as a mail address, the name of the character
// set narrow text is in, and base64.
#pragma once

#include <string>
#include <string_view>

// True for an address that can stand in an envelope and a header as it is:
// a dot-atom local part (letters, digits and ! # $ % & ' * + - / = ? ^ _ `
// { | } ~, dots between them), then optionally "@" and a domain (labels of
// letters, digits and hyphens, neither first nor last a hyphen, separated by
// dots) or an address literal in brackets ("[192.0.2.1]"). At most 64 bytes
// before the "@" and 254 in all. Blanks, control characters, quotes, angle
// brackets, commas and semicolons never pass, so an address can never add a
// header, a recipient or a command.
bool IsMailAddress(std::string_view address);

// True when the text holds a control character (below 0x20, or 0x7F): such a
// text cannot stand in a header line.
bool HasControlChars(std::string_view text);

// The MIME name of the character set of the C library's current locale
// (nl_langinfo(CODESET)): "US-ASCII" for the C locale's ASCII and when the
// locale names none, "windows-125N" for CP125N, else the locale's own name
// ("UTF-8", "ISO-8859-1", "EUC-JP", ...).
std::string MailCharsetName();

// Base64 (RFC 2045). With a line end: lines of 76 characters, each (the
// last one too) ended by it; without one: a single line.
std::string Base64Encode(std::string_view bytes, std::string_view lineEnd = {});
