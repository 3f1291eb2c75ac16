/*
 * Builds messages in two stages: a failure's parameter is first put into its plural form, then
 * that result and the field's label go into the message of the rule's tag. Templates are checked
 * when registered, so translating never fails and falls back to plainer text where an entry is
 * absent. Registration changes the two maps that translation reads, so it must not run at the same
 * time as translation. The locale is held by pointer and must outlive the translator.
 */
#include "validate/translator.h"

#include <algorithm>
#include <array>

namespace validate {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The placeholder "{N}" (one digit) starting at text[at], as N; -1 when none starts there.
int PlaceholderAt(std::string_view text, std::size_t at) {
  // The length test comes first because it guards the reads at at + 1 and at + 2.
  if (at + 2 >= text.size() || text[at] != '{' || !IsDigit(text[at + 1]) || text[at + 2] != '}') {
    return -1;
  }
  return text[at + 1] - '0';
}

// Whether every placeholder of text is below limit; sets *seen_zero when "{0}" occurs.
bool PlaceholdersBelow(std::string_view text, int limit, bool* seen_zero) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int index = PlaceholderAt(text, i);
    if (index < 0) continue;
    if (index >= limit) return false;
    if (index == 0 && seen_zero) *seen_zero = true;
  }
  return true;
}

// Replaces each "{N}" by args[N] in one pass, so that an argument that itself reads "{1}" stays
// as it is.
std::string Fill(std::string_view text, std::span<const std::string_view> args) {
  std::string out;
  out.reserve(text.size() + 32);
  for (std::size_t i = 0; i < text.size();) {
    int index = PlaceholderAt(text, i);
    // An index without an argument is copied literally, brace first, then the rest in later
    // rounds.
    if (index >= 0 && static_cast<std::size_t>(index) < args.size()) {
      out += args[index];
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

bool IsDecimalNumber(std::string_view text) {
  // Without a dot, substr(0, npos) takes the whole text. "2.", ".5", "-1" and "1.2.3" are all
  // refused.
  auto dot = text.find('.');
  auto whole = text.substr(0, dot);
  auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), IsDigit);
  };
  return digits(whole) && (dot == std::string_view::npos || digits(text.substr(dot + 1)));
}

errors::Status Translator::Add(std::string_view tag, std::string text) {
  if (messages_.contains(tag)) {
    return errors::Fail("validate: a message for rule '" + std::string(tag) + "' already exists");
  }
  if (!PlaceholdersBelow(text, 2, nullptr)) {
    return errors::Fail("validate: the message for rule '" + std::string(tag) +
                        "' has a placeholder other than {0} and {1}");
  }
  messages_.emplace(std::string(tag), std::move(text));
  return {};
}

errors::Status Translator::AddCardinal(std::string_view tag, PluralForms forms) {
  std::string rule = "validate: the plural forms for rule '" + std::string(tag) + "' ";
  if (cardinals_.contains(tag)) return errors::Fail(rule + "already exist");
  const auto& categories = locale_->categories;
  // Together the two loops require the forms to match the locale's categories exactly; the first
  // finds gaps, the second extras.
  for (auto category : categories) {
    if (!forms.contains(category)) return errors::Fail(rule + "miss a category of the locale");
  }
  for (const auto& [category, form] : forms) {
    if (std::find(categories.begin(), categories.end(), category) == categories.end()) {
      return errors::Fail(rule + "name a category the locale does not use");
    }
    bool has_number = false;
    if (!PlaceholdersBelow(form, 1, &has_number) || !has_number) {
      return errors::Fail(rule + "need exactly the placeholder {0} in every form");
    }
  }
  // Stored after all checks, so a failed call leaves the map unchanged.
  cardinals_.emplace(std::string(tag), std::move(forms));
  return {};
}

std::string Translator::ParamText(const FieldError& failure) const {
  auto forms = cardinals_.find(failure.tag);
  if (forms == cardinals_.end() || !IsDecimalNumber(failure.param)) return failure.param;
  auto form = forms->second.find(locale_->cardinal(failure.param));
  if (form == forms->second.end()) return failure.param;
  // The category was chosen from the raw parameter, since formatting can add separators: in
  // Russian "1000" becomes "1 000", which IsDecimalNumber refuses.
  std::string number = locale_->format_number(failure.param);
  const std::array<std::string_view, 1> args{number};
  return Fill(form->second, args);
}

std::string Translator::Translate(const FieldError& failure) const {
  auto message = messages_.find(failure.tag);
  if (message == messages_.end()) return failure.Text();
  std::string param = ParamText(failure);
  // The array holds views, so param must stay alive until Fill returns.
  const std::array<std::string_view, 2> args{failure.label, param};
  return Fill(message->second, args);
}

}  // namespace validate
