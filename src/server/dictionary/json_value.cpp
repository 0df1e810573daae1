#include "json_value.h"

#include <stdexcept>

namespace qserver::dict {
namespace {

class Parser {
public:
    Parser(std::string_view t, std::size_t &p) : text(t), pos(p) {}

    // Depth counts the objects and arrays currently open; past 64 the parse throws instead of
    // recursing further.
    JsonValue value(int depth)
    {
        if (depth > 64)
            fail("nested too deeply");
        skipSpace();
        if (pos >= text.size())
            fail("unexpected end");
        const char c = text[pos];
        JsonValue v;
        if (c == '{') {
            ++pos;
            auto obj = std::make_shared<JsonValue::Object>();
            skipSpace();
            // An empty object closes at once; otherwise a key must follow every comma, so a
            // trailing comma fails with "expected a key".
            if (peek() == '}') {
                ++pos;
            } else {
                for (;;) {
                    skipSpace();
                    if (peek() != '"')
                        fail("expected a key");
                    // A repeated key keeps its last value, because assigning to the map entry
                    // replaces the earlier one.
                    std::string key = string();
                    skipSpace();
                    expect(':');
                    (*obj)[std::move(key)] = value(depth + 1);
                    skipSpace();
                    if (peek() == ',') {
                        ++pos;
                        continue;
                    }
                    expect('}');
                    break;
                }
            }
            v.v = std::move(obj);
        } else if (c == '[') {
            ++pos;
            auto arr = std::make_shared<JsonValue::Array>();
            skipSpace();
            if (peek() == ']') {
                ++pos;
            } else {
                for (;;) {
                    // A trailing comma in an array fails here, since value() finds ']' and reports
                    // an unexpected character.
                    arr->push_back(value(depth + 1));
                    skipSpace();
                    if (peek() == ',') {
                        ++pos;
                        continue;
                    }
                    expect(']');
                    break;
                }
            }
            v.v = std::move(arr);
        } else if (c == '"') {
            v.v = string();
        } else if (text.substr(pos, 4) == "true") {
            pos += 4;
            v.v = true;
        } else if (text.substr(pos, 5) == "false") {
            pos += 5;
            v.v = false;
        } else if (text.substr(pos, 4) == "null") {
            // null advances past the word and leaves v at its default nullptr.
            pos += 4;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // A number takes the longest run of sign, digit, dot and exponent characters and is
            // kept verbatim: "-1.5e3" stays that string, with numberText set.
            const std::size_t start = pos;
            while (pos < text.size() && std::string_view("+-0123456789.eE").find(text[pos]) != std::string_view::npos)
                ++pos;
            v.v = std::string(text.substr(start, pos - start));
            v.numberText = true;
        } else {
            fail("unexpected character");
        }
        return v;
    }

private:
    // Returns '\0' past the end, so a check at the end of input fails like any mismatch instead of
    // reading out of range.
    char peek() const { return pos < text.size() ? text[pos] : '\0'; }
    void skipSpace()
    {
        // Only space, newline, carriage return and tab count as whitespace.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t'))
            ++pos;
    }
    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("expected '") + c + "'");
        ++pos;
    }
    [[noreturn]] void fail(const std::string &what) const
    {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos));
    }
    // Reads exactly four hex digits of either case, four bits each: "00e9" yields 0xE9.
    unsigned hex4()
    {
        if (pos + 4 > text.size())
            fail("short \\u escape");
        unsigned u = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text[pos++];
            u <<= 4;
            if (h >= '0' && h <= '9')
                u |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                u |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                u |= static_cast<unsigned>(h - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return u;
    }
    std::string string()
    {
        expect('"');
        std::string out;
        for (;;) {
            if (pos >= text.size())
                fail("unterminated string");
            const char c = text[pos++];
            if (c == '"')
                return out;
            // Bytes other than a backslash or a quote are copied unchanged, so raw UTF-8 in the
            // source passes through.
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= text.size())
                fail("unterminated escape");
            const char e = text[pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && text.substr(pos, 2) == "\\u") {
                    pos += 2;
                    const unsigned low = hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                out += toUtf8(cp);
                break;
            }
            default: fail("bad escape");
            }
        }
    }

    std::string_view text;
    // A reference to the caller's offset, so every advance shows in the variable passed to
    // parseJson.
    std::size_t &pos;
};

} // namespace

JsonValue parseJson(std::string_view text, std::size_t &pos)
{
    Parser p(text, pos);
    // Text after the value is left unread, and pos marks where it starts.
    return p.value(0);
}

std::string toUtf8(char32_t cp)
{
    std::string out;
    // The byte count, from one to four, follows the code point's range: 0xE9 is below 0x800 and
    // becomes 0xC3 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace qserver::dict
