// What koltra's output draws in the user's terminal: a small model of an
// xterm-like screen that follows the sequences koltra's renderer makes
// (cursor positions, clearing, attributes, which it ignores) and places the
// glyphs. A test reads the rows instead of the raw bytes, where the diff of
// the renderer skips cells that did not change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// One escape sequence or one UTF-8 character at `at` of `s`; its length
// (at least 1).
inline size_t token_length(std::string_view s, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (byte(at) == 0x1b && at + 1 < s.size()) {
        size_t j = at + 1;
        if (s[j] == '[') {
            ++j;
            while (j < s.size() && byte(j) >= 0x20 && byte(j) <= 0x3f)
                ++j;
        } else {
            while (j < s.size() && byte(j) >= 0x20 && byte(j) <= 0x2f)
                ++j;
        }
        return j < s.size() ? j + 1 - at : s.size() - at;
    }
    const unsigned char c = byte(at);
    const size_t n = c < 0xc0 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    return at + n <= s.size() ? n : s.size() - at;
}

class DrawnScreen {
public:
    explicit DrawnScreen(int rows = 60, int columns = 200) : rows_(rows), columns_(columns) { clear(); }

    void feed(std::string_view s)
    {
        for (size_t i = 0; i < s.size();) {
            const size_t n = token_length(s, i);
            apply(s.substr(i, n));
            i += n;
        }
    }

    std::string row(int r) const
    {
        std::string s;
        for (const std::string& c : cells_[static_cast<size_t>(r)])
            s += c;
        return s;
    }

    bool shows(const std::string& text) const
    {
        for (int r = 0; r < rows_; ++r)
            if (row(r).find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string text() const
    {
        std::string s;
        for (int r = 0; r < rows_; ++r)
            s += row(r) + "\n";
        return s;
    }

private:
    void clear() { cells_.assign(static_cast<size_t>(rows_), std::vector<std::string>(static_cast<size_t>(columns_), " ")); }

    void apply(std::string_view t)
    {
        if (t[0] == 0x1b) {
            if (t.size() < 3 || t[1] != '[')
                return;
            const char final = t.back();
            const std::string_view params = t.substr(2, t.size() - 3);
            std::vector<int> p{0};
            for (char c : params) {
                if (c == ';')
                    p.push_back(0);
                else if (c >= '0' && c <= '9')
                    p.back() = p.back() * 10 + (c - '0');
            }
            if (final == 'H') {
                row_ = p[0] > 0 ? p[0] - 1 : 0;
                col_ = p.size() > 1 && p[1] > 0 ? p[1] - 1 : 0;
            } else if (final == 'J') {
                clear();
            } else if (final == 'h' && params == "?1049") {
                clear();
            }
            return;
        }
        if (static_cast<unsigned char>(t[0]) < 0x20)
            return;
        if (row_ < rows_ && col_ < columns_)
            cells_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = std::string(t);
        ++col_;
    }

    int rows_, columns_;
    int row_ = 0, col_ = 0;
    std::vector<std::vector<std::string>> cells_;
};

// The screen drawn by `output` from `from` on, over a blank screen.
inline DrawnScreen drawn_from(const std::string& output, size_t from = 0)
{
    DrawnScreen s;
    s.feed(std::string_view(output).substr(from));
    return s;
}

}  // namespace support
