#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How long an article takes to read, as the article page tells it: the words a reader sees in the
// body's HTML, at an ordinary reading pace, in Russian.
namespace helpers {

// The words of the text an HTML body shows: markup, comments, scripts and styles are not read;
// entities count as the characters they stand for. A word is a run of characters between blanks
// that holds at least one letter or digit, so a dash or a bullet standing alone is none. Inline
// elements do not split a word ("<b>при</b>вет" is one); block elements do. Linear in the size
// of the body.
std::size_t CountWords(std::string_view html);

// Whole minutes at about 180 words a minute, rounded up, and at least 1.
std::size_t ReadingMinutes(std::size_t words);

// "1 минута", "3 минуты", "5 минут", "21 минута": the number with the noun in the form Russian
// grammar asks for.
std::string MinutesText(std::size_t minutes);

}  // namespace helpers
