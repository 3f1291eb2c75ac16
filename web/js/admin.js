// Conveniences for the administration forms. Everything here is optional: every page works
// the same with scripts switched off, the server checks every field again.
(function () {
  "use strict";

  // Addresses made from titles, as the server makes them when the field is left empty: GOST
  // 7.79-2000 system B adapted for addresses (lower case, no signs), the same table and the same
  // cases (tests/data/slug_cases.json). Only letters of these two alphabets are lowered, so that
  // no other letter turns into Latin ones by its case mapping.
  var LATIN = {
    "а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "е": "e", "ё": "yo", "ж": "zh",
    "з": "z", "и": "i", "й": "j", "к": "k", "л": "l", "м": "m", "н": "n", "о": "o",
    "п": "p", "р": "r", "с": "s", "т": "t", "у": "u", "ф": "f", "х": "x",
    "ч": "ch", "ш": "sh", "щ": "shh", "ъ": "", "ы": "y", "ь": "", "э": "e", "ю": "yu",
    "я": "ya"
  };
  var SOFTENS_TSE = "иеый";
  var LONGEST_SLUG = 120;

  function lower(ch) {
    if ((ch >= "A" && ch <= "Z") || (ch >= "А" && ch <= "Я")) return ch.toLowerCase();
    return ch === "Ё" ? "ё" : ch;
  }

  // A run of other characters becomes one hyphen between spellings, none at either end; the
  // loop stops once the limit is passed, so a long text costs no more than a short one.
  function slugify(text) {
    var letters = Array.from(text, lower);
    var out = "";
    var hyphen = false;
    for (var i = 0; i < letters.length && out.length <= LONGEST_SLUG; i++) {
      var ch = letters[i];
      var spelt;
      if (ch === "ц") {
        spelt = SOFTENS_TSE.indexOf(letters[i + 1] || "-") >= 0 ? "c" : "cz";
      } else if (Object.prototype.hasOwnProperty.call(LATIN, ch)) {
        spelt = LATIN[ch];
      } else if (/^[a-z0-9]$/.test(ch)) {
        spelt = ch;
      } else {
        hyphen = true;
        continue;
      }
      if (spelt === "") continue;
      if (hyphen && out !== "") out += "-";
      hyphen = false;
      out += spelt;
    }
    return out.slice(0, LONGEST_SLUG).replace(/-+$/, "");
  }

  window.blogAdmin = { slugify: slugify };

  // An empty address field follows its source field (the title or the tag name) until the
  // author types an address of their own.
  function setupSlugs() {
    var targets = document.querySelectorAll("input[data-slug-from]");
    Array.prototype.forEach.call(targets, function (target) {
      var source = document.getElementById(target.getAttribute("data-slug-from"));
      if (!source) {
        return;
      }
      var follow = target.value === "";
      target.addEventListener("input", function () {
        follow = target.value === "";
      });
      source.addEventListener("input", function () {
        if (follow) {
          target.value = slugify(source.value);
        }
      });
    });
  }

  // Characters counted as code points, the way the server counts them.
  function setupCounters() {
    var fields = document.querySelectorAll("[data-counter]");
    Array.prototype.forEach.call(fields, function (field) {
      var limit = parseInt(field.getAttribute("data-counter"), 10);
      var label = document.querySelector('label[for="' + field.id + '"]');
      if (!label || !limit) {
        return;
      }
      var counter = document.createElement("span");
      counter.className = "field__counter";
      counter.setAttribute("aria-hidden", "true");
      label.appendChild(counter);
      function update() {
        var used = Array.from(field.value).length;
        counter.textContent = used + " / " + limit;
        counter.classList.toggle("field__counter--over", used > limit);
      }
      field.addEventListener("input", update);
      update();
    });
  }

  function setupImagePreview() {
    var inputs = document.querySelectorAll("input[data-image-preview]");
    Array.prototype.forEach.call(inputs, function (input) {
      // The page has no img without an address: the preview is made here, under the field.
      var field = input.closest(".field");
      if (!field) {
        return;
      }
      var preview = document.createElement("img");
      preview.className = "image-preview";
      preview.id = input.getAttribute("data-image-preview");
      preview.alt = "";
      preview.hidden = true;
      field.appendChild(preview);
      function update() {
        var value = input.value.trim();
        if (/^(\/[^\/]|https?:\/\/)/i.test(value)) {
          preview.src = value;
          preview.hidden = false;
        } else {
          preview.removeAttribute("src");
          preview.hidden = true;
        }
      }
      preview.addEventListener("error", function () {
        preview.hidden = true;
      });
      input.addEventListener("change", update);
      update();
    });
  }

  // The list filter narrows the table rows by the text they carry in data-filter-text.
  function setupFilters() {
    var boxes = document.querySelectorAll("[data-filter-for]");
    Array.prototype.forEach.call(boxes, function (box) {
      var table = document.getElementById(box.getAttribute("data-filter-for"));
      var input = box.querySelector("input");
      if (!table || !input) {
        return;
      }
      var rows = table.querySelectorAll("tbody tr");
      var empty = document.querySelector(".filter-empty");
      box.hidden = false;
      input.addEventListener("input", function () {
        var query = input.value.trim().toLowerCase();
        var shown = 0;
        Array.prototype.forEach.call(rows, function (row) {
          var text = (row.getAttribute("data-filter-text") || "").toLowerCase();
          var match = query === "" || text.indexOf(query) !== -1;
          row.hidden = !match;
          if (match) {
            shown++;
          }
        });
        if (empty) {
          empty.hidden = shown !== 0;
        }
      });
    });
  }

  // Ctrl+S (Cmd+S) saves the article and stays on its page, where that choice is offered.
  function setupSaveShortcut() {
    var form = document.querySelector("form[data-save-shortcut]");
    if (!form) {
      return;
    }
    var stay = form.querySelector("[data-save-stay]");
    if (!stay) {
      return;
    }
    document.addEventListener("keydown", function (event) {
      if ((event.ctrlKey || event.metaKey) && (event.key === "s" || event.key === "ы")) {
        event.preventDefault();
        if (form.requestSubmit) {
          form.requestSubmit(stay);
        } else {
          stay.click();
        }
      }
    });
  }

  // The media page's buttons copy a picture's address, for the picture field or the text of an
  // article. Shown only where the clipboard can be written (a secure page).
  function setupCopyButtons() {
    if (!navigator.clipboard || !window.isSecureContext) {
      return;
    }
    document.querySelectorAll("button[data-copy]").forEach(function (button) {
      button.hidden = false;
      button.addEventListener("click", function () {
        navigator.clipboard.writeText(button.getAttribute("data-copy")).then(function () {
          button.textContent = "Скопировано";
        });
      });
    });
  }

  function start() {
    setupSlugs();
    setupCopyButtons();
    setupCounters();
    setupImagePreview();
    setupFilters();
    setupSaveShortcut();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
