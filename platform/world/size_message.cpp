/*
 * Builds the notice for a terminal that is too small: the sizes go into one text, which is wrapped
 * to the terminal's width and cut to its height.
 */
#include "world/size_message.h"

#include <cstdio>
#include <vector>

namespace pc {

namespace {

// Lines of at most `width` characters, broken at blanks; a word longer than
// a line is cut into pieces of the line's width.
std::vector<std::string> wrap(const std::string& text, size_t width)
{
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.find(' ', i);
        std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end + 1;
        while (!word.empty()) {
            // Counts the joining blank: at width 10 with "koltra" in the line, 3 are left, so
            // "needs" starts a new line. The comparison keeps the unsigned subtraction from going
            // below zero.
            const size_t room = line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
            if (word.size() <= room) {
                line += (line.empty() ? "" : " ") + word;
                word.clear();
            } else if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            } else {
                // Only a word wider than a whole line gets here; its last piece can share a line
                // with the next word.
                lines.push_back(word.substr(0, width));
                word.erase(0, width);
            }
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> size_message(int need_columns, int need_rows, int columns, int rows)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "koltra needs a terminal of at least %dx%d; this one is %dx%d. Make it larger, or press F10 to end "
                  "koltra.",
                  need_columns, need_rows, columns, rows);
    // At width 0 wrap() would never end, as erase(0, 0) takes nothing off the word.
    if (columns <= 0 || rows <= 0)
        return {};
    std::vector<std::string> lines = wrap(text, static_cast<size_t>(columns));
    // The top lines are kept, so the F10 hint is lost first.
    if (lines.size() > static_cast<size_t>(rows))
        lines.resize(static_cast<size_t>(rows));
    return lines;
}

}  // namespace pc
