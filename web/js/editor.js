// The writing desk of the article form: a live preview beside the body, a copy of the form in
// the browser's storage while the author types, the way back to that copy when saving met an
// expired session, and pictures uploaded from the form. Everything here is optional: without scripts the form is a plain form and the
// server checks every field.
(function () {
  "use strict";

  var AUTOSAVE_PREFIX = "blog:autosave:";
  // Where a form was submitted from, written just before the POST leaves: the sign-in page sends
  // the author back there, and the page after a successful save knows which copy to drop.
  var SUBMITTED_KEY = "blog:submitted";
  var SUBMITTED_TTL_MS = 12 * 60 * 60 * 1000;
  var AUTOSAVE_DELAY_MS = 700;
  var PREVIEW_DELAY_MS = 400;
  var PREVIEW_URL = "/admin/article/preview";
  // Tabs instead of two columns below this width; keep in step with admin.css.
  var NARROW_QUERY = "(max-width: 1199px)";
  var PREVIEW_FIELDS = ["format", "text", "title", "image", "preview_text", "publish_time"];

  // Storage can be switched off or full; the form must keep working either way.
  var store = {
    read: function (key) {
      try {
        var raw = window.localStorage.getItem(key);
        return raw === null ? null : JSON.parse(raw);
      } catch (error) {
        return null;
      }
    },
    write: function (key, value) {
      try {
        window.localStorage.setItem(key, JSON.stringify(value));
      } catch (error) {
        // Nothing to do: the server still gets the form.
      }
    },
    remove: function (key) {
      try {
        window.localStorage.removeItem(key);
      } catch (error) {
        // Same as above.
      }
    }
  };

  function pagePath(path) {
    return path.replace(/\/+$/, "") || "/";
  }

  function autosaveKey(path) {
    return AUTOSAVE_PREFIX + pagePath(path);
  }

  // The submitted marker when it is recent and names an administration page.
  function recentSubmission() {
    var marker = store.read(SUBMITTED_KEY);
    if (!marker || typeof marker.path !== "string" || typeof marker.at !== "number") {
      return null;
    }
    if (Date.now() - marker.at > SUBMITTED_TTL_MS || marker.path.indexOf("/admin/") !== 0) {
      return null;
    }
    return marker;
  }

  function formatTime(ms) {
    return new Date(ms).toLocaleString("ru-RU", {
      day: "numeric",
      month: "long",
      hour: "2-digit",
      minute: "2-digit"
    });
  }

  // ---- The form's values -------------------------------------------------------------------

  function namedFields(form) {
    return Array.prototype.filter.call(form.elements, function (element) {
      return element.name && !element.disabled &&
        ["submit", "button", "reset", "file", "image"].indexOf(element.type) === -1;
    });
  }

  // Every named field by name: checkboxes as the list of checked values (so one checkbox and a
  // group of tags read the same way), a radio group as its checked value, the rest as text.
  function readFields(form) {
    var fields = {};
    namedFields(form).forEach(function (element) {
      if (element.type === "checkbox") {
        fields[element.name] = fields[element.name] || [];
        if (element.checked) {
          fields[element.name].push(element.value);
        }
      } else if (element.type === "radio") {
        if (!(element.name in fields)) {
          fields[element.name] = "";
        }
        if (element.checked) {
          fields[element.name] = element.value;
        }
      } else {
        fields[element.name] = element.value;
      }
    });
    return fields;
  }

  // Compared over the fields the page has: a copy may name a tag deleted since.
  function sameFields(page, copy) {
    return Object.keys(page).every(function (name) {
      return !(name in copy) || JSON.stringify(page[name]) === JSON.stringify(copy[name]);
    });
  }

  function writeFields(form, fields) {
    var touched = [];
    function assign() {
      namedFields(form).forEach(function (element) {
        if (!(element.name in fields)) {
          return;
        }
        var value = fields[element.name];
        if (element.type === "checkbox") {
          element.checked = Array.isArray(value) && value.indexOf(element.value) !== -1;
        } else if (element.type === "radio") {
          element.checked = element.value === value;
        } else {
          element.value = String(value);
        }
        if (touched.indexOf(element) === -1) {
          touched.push(element);
        }
      });
    }
    assign();
    // The counters and the image preview follow the events; the slug follower may rewrite the
    // address from the title on the way, so the values are put back once more afterwards.
    touched.forEach(function (element) {
      element.dispatchEvent(new Event("input", { bubbles: true }));
      element.dispatchEvent(new Event("change", { bubbles: true }));
    });
    assign();
  }

  // ---- Every administration page -----------------------------------------------------------

  // After a successful save the page carries the flash; the copy of the form that was saved is
  // now on the server.
  function dropSavedCopy() {
    var flash = document.getElementById("flash");
    if (!flash || flash.getAttribute("data-flash") !== "article_saved") {
      return false;
    }
    var marker = recentSubmission();
    if (marker) {
      store.remove(autosaveKey(marker.path));
    }
    store.remove(SUBMITTED_KEY);
    return true;
  }

  // The sign-in page: back to the form whose save met the expired session. The page writes the
  // hidden field only when it was given a return path of its own.
  function setupReturnPath(form) {
    var marker = recentSubmission();
    if (!marker) {
      return;
    }
    var next = document.getElementById("next");
    if (!next) {
      next = document.createElement("input");
      next.type = "hidden";
      next.name = "next";
      next.id = "next";
      form.appendChild(next);
    }
    if (next.value === "") {
      next.value = marker.path;
    }
    var note = document.createElement("p");
    note.className = "alert alert--info";
    note.id = "return-note";
    note.textContent = "Войдите снова: текст статьи сохранён в этом браузере и вернётся в форму.";
    var first = form.querySelector(".field");
    form.insertBefore(note, first);
  }

  // ---- The article form ----------------------------------------------------------------------

  function ArticleDesk(form) {
    this.form = form;
    this.key = autosaveKey(window.location.pathname);
    this.initial = readFields(form);
    // A form sent back with errors shows text the server has not stored: it counts as changed.
    this.rejected = form.querySelector(".alert--error") !== null;
    this.submitting = false;
    this.leaving = false;
    this.restoring = false;
    this.autosaveTimer = 0;
  }

  ArticleDesk.prototype.isDirty = function () {
    return this.rejected || !sameFields(this.initial, readFields(this.form));
  };

  ArticleDesk.prototype.saveCopyNow = function () {
    clearTimeout(this.autosaveTimer);
    if (this.isDirty()) {
      store.write(this.key, { savedAt: Date.now(), fields: readFields(this.form) });
    } else {
      store.remove(this.key);
    }
  };

  ArticleDesk.prototype.setupAutosave = function () {
    var desk = this;
    function later() {
      clearTimeout(desk.autosaveTimer);
      desk.autosaveTimer = setTimeout(function () {
        desk.saveCopyNow();
      }, AUTOSAVE_DELAY_MS);
    }
    this.form.addEventListener("input", later);
    this.form.addEventListener("change", later);
    this.form.addEventListener("submit", function () {
      desk.saveCopyNow();
      store.write(SUBMITTED_KEY, { path: pagePath(window.location.pathname), at: Date.now() });
      desk.submitting = true;
    });
    // The page may be left for the browser's cache and come back; a later submit starts anew.
    window.addEventListener("pageshow", function () {
      desk.submitting = false;
      desk.leaving = false;
    });
  };

  ArticleDesk.prototype.setupLeaveWarning = function () {
    var desk = this;
    window.addEventListener("beforeunload", function (event) {
      if (desk.submitting || desk.leaving || !desk.isDirty()) {
        return;
      }
      desk.saveCopyNow();
      event.preventDefault();
      event.returnValue = "";
    });
    document.addEventListener("click", function (event) {
      var link = event.target.closest ? event.target.closest("a[href]") : null;
      if (!link || event.defaultPrevented || event.button !== 0 || event.ctrlKey ||
          event.metaKey || event.shiftKey || event.altKey || link.target === "_blank" ||
          link.getAttribute("href").charAt(0) === "#") {
        return;
      }
      if (desk.submitting || !desk.isDirty()) {
        return;
      }
      desk.saveCopyNow();
      if (window.confirm("Уйти со страницы? Изменения не сохранены на сайте, их копия останется " +
                         "в этом браузере.")) {
        desk.leaving = true;
      } else {
        event.preventDefault();
      }
    });
  };

  // A bar at the top of the form with a message and its buttons.
  ArticleDesk.prototype.showBar = function (message, actions) {
    var bar = this.form.querySelector(".restore-bar");
    if (!bar) {
      bar = document.createElement("div");
      bar.className = "alert alert--info restore-bar";
      bar.setAttribute("role", "status");
      this.form.insertBefore(bar, this.form.firstChild);
    }
    bar.textContent = "";
    var text = document.createElement("p");
    text.textContent = message;
    bar.appendChild(text);
    var buttons = document.createElement("div");
    buttons.className = "restore-bar__actions";
    actions.forEach(function (action) {
      var button = document.createElement("button");
      button.type = "button";
      button.className = "btn btn--small" + (action.primary ? " btn--primary" : "");
      button.textContent = action.label;
      button.addEventListener("click", action.run);
      buttons.appendChild(button);
    });
    bar.appendChild(buttons);
    return bar;
  };

  ArticleDesk.prototype.apply = function (fields) {
    this.restoring = true;
    try {
      writeFields(this.form, fields);
    } finally {
      this.restoring = false;
    }
  };

  // A copy that differs from the page is offered back; when the author has just tried to save
  // this very form (and landed here again, for example through the sign-in page), it is put
  // back at once: that text is what they meant to keep.
  ArticleDesk.prototype.offerCopy = function (justSubmitted) {
    var desk = this;
    if (this.rejected) {
      // The page already shows what was sent; the copy is brought up to date with it.
      this.saveCopyNow();
      return;
    }
    var copy = store.read(this.key);
    if (!copy || !copy.fields || typeof copy.savedAt !== "number") {
      return;
    }
    if (sameFields(this.initial, copy.fields)) {
      store.remove(this.key);
      return;
    }
    var when = formatTime(copy.savedAt);
    function discard() {
      desk.apply(desk.initial);
      store.remove(desk.key);
      bar.remove();
    }
    var bar;
    if (justSubmitted) {
      this.apply(copy.fields);
      bar = this.showBar("Восстановлен текст, который не удалось сохранить (версия от " + when +
                         "). Проверьте его и сохраните статью.",
                         [{ label: "Отбросить", run: discard }]);
      return;
    }
    bar = this.showBar("Восстановить несохранённую версию от " + when + "?", [
      {
        label: "Восстановить",
        primary: true,
        run: function () {
          desk.apply(copy.fields);
          desk.saveCopyNow();
          bar.remove();
          document.getElementById("text").focus();
        }
      },
      { label: "Отбросить", run: discard }
    ]);
  };

  // ---- Live preview --------------------------------------------------------------------------

  function Preview(desk, root) {
    this.desk = desk;
    this.form = desk.form;
    this.root = root;
    this.text = document.getElementById("text");
    this.pane = document.getElementById("editor-preview");
    this.textPane = document.getElementById("editor-text");
    this.frame = document.getElementById("editor-frame");
    this.note = document.getElementById("editor-note");
    this.tablist = root.querySelector("[role=tablist]");
    this.tabs = Array.prototype.slice.call(root.querySelectorAll("[role=tab]"));
    this.timer = 0;
    this.inFlight = false;
    this.queued = false;
    this.shownRequest = null;
    this.lastHtml = null;
    this.frameUrl = null;
    this.narrow = false;
    this.selected = "editor-text";
  }

  Preview.prototype.requestBody = function () {
    var body = new URLSearchParams();
    var fields = readFields(this.form);
    PREVIEW_FIELDS.forEach(function (name) {
      if (name in fields) {
        body.append(name, fields[name]);
      }
    });
    return body.toString();
  };

  Preview.prototype.schedule = function () {
    var preview = this;
    clearTimeout(this.timer);
    this.timer = setTimeout(function () {
      preview.send();
    }, PREVIEW_DELAY_MS);
  };

  // One request at a time; text typed meanwhile is sent when it returns, and an answer that
  // newer text has overtaken is not shown.
  Preview.prototype.send = function () {
    var preview = this;
    clearTimeout(this.timer);
    if (this.inFlight) {
      this.queued = true;
      return;
    }
    var body = this.requestBody();
    if (body === this.shownRequest) {
      return;
    }
    this.inFlight = true;
    postForm(PREVIEW_URL, body)
      .then(function (html) {
        if (!preview.queued) {
          preview.shownRequest = body;
          preview.show(html);
          preview.say("");
        }
      })
      .catch(function (error) {
        preview.say(error.message);
      })
      .then(function () {
        preview.inFlight = false;
        if (preview.queued) {
          preview.queued = false;
          preview.send();
        }
      });
  };

  Preview.prototype.say = function (message) {
    this.note.textContent = message;
  };

  // The answer is a whole public page. It is shown from a blob in the sandboxed frame (an opaque
  // origin, no scripts), with a base address for the site's styles and images, scrolled to the
  // block of the body that the cursor in the textarea is at: the frame's own scroll position
  // cannot be read from here, and jumping to the top on every keystroke would make the preview
  // useless for a long article.
  Preview.prototype.show = function (html) {
    this.lastHtml = html;
    if (this.narrow && this.selected !== "editor-preview") {
      return;
    }
    var doc = new DOMParser().parseFromString(html, "text/html");
    var base = doc.createElement("base");
    base.href = window.location.origin + "/";
    doc.head.insertBefore(base, doc.head.firstChild);
    var style = doc.createElement("style");
    style.textContent = "[data-editor-here]{scroll-margin-top:30vh}";
    doc.head.appendChild(style);
    var fragment = "";
    var body = doc.querySelector(".prose");
    var length = this.text.value.length;
    if (body && body.children.length && length && this.text.selectionStart > 0) {
      var blocks = body.children;
      var at = Math.min(blocks.length - 1,
                        Math.floor(this.text.selectionStart / length * blocks.length));
      var block = blocks[at];
      if (!block.id) {
        block.id = "editor-preview-here";
      }
      block.setAttribute("data-editor-here", "");
      fragment = "#" + encodeURIComponent(block.id);
    }
    var source = "<!DOCTYPE html>\n" + doc.documentElement.outerHTML;
    var previous = this.frameUrl;
    this.frameUrl = URL.createObjectURL(new Blob([source], { type: "text/html;charset=utf-8" }));
    this.frame.src = this.frameUrl + fragment;
    if (previous) {
      URL.revokeObjectURL(previous);
    }
  };

  Preview.prototype.select = function (id, focus) {
    var preview = this;
    this.selected = id;
    this.tabs.forEach(function (tab) {
      var on = tab.getAttribute("aria-controls") === id;
      tab.setAttribute("aria-selected", on ? "true" : "false");
      tab.tabIndex = on ? 0 : -1;
      if (on && focus) {
        tab.focus();
      }
    });
    [this.textPane, this.pane].forEach(function (pane) {
      pane.hidden = preview.narrow && pane.id !== id;
    });
    if (id === "editor-preview" && this.lastHtml !== null) {
      this.show(this.lastHtml);
    }
  };

  // Two columns on a wide screen; on a narrow one the body and the preview are tabs.
  Preview.prototype.layout = function (narrow) {
    var preview = this;
    this.narrow = narrow;
    this.tablist.hidden = !narrow;
    [this.textPane, this.pane].forEach(function (pane, index) {
      if (narrow) {
        pane.setAttribute("role", "tabpanel");
        pane.setAttribute("aria-labelledby", preview.tabs[index].id);
      } else {
        pane.removeAttribute("role");
        pane.removeAttribute("aria-labelledby");
      }
    });
    this.root.classList.toggle("editor--tabs", narrow);
    this.select(narrow ? this.selected : "editor-text", false);
  };

  Preview.prototype.setupTabs = function () {
    var preview = this;
    this.tabs.forEach(function (tab, index) {
      tab.addEventListener("click", function () {
        preview.select(tab.getAttribute("aria-controls"), true);
      });
      tab.addEventListener("keydown", function (event) {
        var to = null;
        var count = preview.tabs.length;
        if (event.key === "ArrowRight") {
          to = (index + 1) % count;
        } else if (event.key === "ArrowLeft") {
          to = (index + count - 1) % count;
        } else if (event.key === "Home") {
          to = 0;
        } else if (event.key === "End") {
          to = preview.tabs.length - 1;
        }
        if (to !== null) {
          event.preventDefault();
          preview.select(preview.tabs[to].getAttribute("aria-controls"), true);
        }
      });
    });
    var query = window.matchMedia(NARROW_QUERY);
    this.layout(query.matches);
    query.addEventListener("change", function (event) {
      preview.layout(event.matches);
    });
  };

  // Switching a Markdown article to HTML puts the rendered HTML into the textarea, so the
  // article reads the same after the switch; the author confirms first.
  Preview.prototype.setupFormatSwitch = function () {
    var preview = this;
    var radios = this.form.querySelectorAll("input[type=radio][name=format]");
    if (!radios.length) {
      return;
    }
    var current = readFields(this.form).format;
    function choose(value) {
      Array.prototype.forEach.call(radios, function (radio) {
        radio.checked = radio.value === value;
      });
      current = value;
    }
    Array.prototype.forEach.call(radios, function (radio) {
      radio.addEventListener("change", function () {
        if (!radio.checked) {
          return;
        }
        var from = current;
        current = radio.value;
        if (preview.desk.restoring || from !== "markdown" || radio.value !== "html" ||
            preview.text.value.trim() === "") {
          return;
        }
        if (!window.confirm("Перевести статью в HTML? Текст Markdown заменится HTML-разметкой, " +
                            "которая из него получается.")) {
          choose(from);
          return;
        }
        var body = new URLSearchParams({ format: "markdown", text: preview.text.value });
        postForm(PREVIEW_URL + "?fragment=1", body.toString())
          .then(function (html) {
            preview.text.value = html;
            preview.text.dispatchEvent(new Event("input", { bubbles: true }));
          })
          .catch(function (error) {
            choose(from);
            preview.say(error.message + " Статья осталась в Markdown.");
          });
      });
    });
  };

  Preview.prototype.start = function () {
    var preview = this;
    this.root.classList.add("editor--live");
    this.pane.hidden = false;
    this.setupTabs();
    this.setupFormatSwitch();
    this.form.addEventListener("input", function () {
      preview.schedule();
    });
    this.form.addEventListener("change", function () {
      preview.schedule();
    });
    this.send();
  };

  // ---- Pictures ------------------------------------------------------------------------------

  var MEDIA_URL = "/admin/media";
  // The width of the article's text column, as the public page's cover states it.
  var BODY_SIZES = "(min-width: 1132px) 736px, (min-width: 1040px) calc(100vw - 396px), (min-width: 793px) 753px, calc(100vw - 40px)";

  // The picture panel's button and a drop anywhere on the form set the article's picture; the
  // body's button, a paste into the body and a drop onto it put the picture into the text where
  // the cursor is (and make it the article's picture too while the form has none).
  function Pictures(form) {
    this.form = form;
    this.text = document.getElementById("text");
    this.image = document.getElementById("image");
    this.file = document.getElementById("upload-file");
    this.target = "image";
  }

  Pictures.prototype.status = function (target, message, failed) {
    var line = document.getElementById("upload-status-" + target);
    if (!line) {
      return;
    }
    line.textContent = message;
    line.classList.toggle("upload__status--error", Boolean(failed));
    line.setAttribute("role", failed ? "alert" : "status");
  };

  // Files that may be pictures (the server decides by their content; a browser that cannot tell
  // a file's type gives none): a document or a text file is not sent at all.
  function pictureFiles(list) {
    return Array.prototype.filter.call(list || [], function (file) {
      return file && (file.type === "" || /^image\//.test(file.type));
    });
  }

  function attribute(value) {
    return String(value).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
  }

  // The srcset of the picture's WebP files, narrowest first (a WebP original among them).
  function webpSrcset(picture) {
    var files = (picture.variants || []).filter(function (variant) {
      return variant.type === "image/webp";
    });
    if (/\.webp$/.test(picture.url)) {
      files.push({ url: picture.url, width: picture.width });
    }
    files.sort(function (a, b) {
      return a.width - b.width;
    });
    return files.filter(function (file, i) {
      return i === 0 || file.width !== files[i - 1].width;
    }).map(function (file) {
      return file.url + " " + file.width + "w";
    }).join(", ");
  }

  // What the body gets for an uploaded picture, in the article's format. An HTML article gets
  // the picture with its size (no jump while the page loads) and its WebP widths for the text's
  // column, loaded when it is scrolled to.
  Pictures.prototype.snippet = function (picture) {
    if (readFields(this.form).format === "markdown") {
      return "![](" + picture.url + ")";
    }
    var img = "<img src=\"" + attribute(picture.url) + "\" width=\"" + attribute(picture.width) +
      "\" height=\"" + attribute(picture.height) + "\" alt=\"\" loading=\"lazy\" decoding=\"async\">";
    var webp = webpSrcset(picture);
    if (!webp) {
      return img;
    }
    return "<picture><source type=\"image/webp\" srcset=\"" + attribute(webp) + "\" sizes=\"" +
      BODY_SIZES + "\">" + img + "</picture>";
  };

  // The pictures go in as blocks of their own, with a blank line around them, at the cursor
  // (over the selection, if any); the cursor ends after them.
  Pictures.prototype.insertIntoText = function (pictures) {
    var text = this.text;
    var value = text.value;
    var start = text.selectionStart === undefined ? value.length : text.selectionStart;
    var end = text.selectionEnd === undefined ? start : text.selectionEnd;
    var before = value.slice(0, start);
    var after = value.slice(end);
    var block = pictures.map(this.snippet, this).join("\n\n");
    var lead = before === "" || /\n\n$/.test(before) ? "" : /\n$/.test(before) ? "\n" : "\n\n";
    var tail = after === "" || /^\n\n/.test(after) ? "" : /^\n/.test(after) ? "\n" : "\n\n";
    text.value = before + lead + block + tail + after;
    var cursor = (before + lead + block).length;
    text.setSelectionRange(cursor, cursor);
    text.dispatchEvent(new Event("input", { bubbles: true }));
  };

  Pictures.prototype.setImage = function (picture) {
    this.image.value = picture.url;
    this.image.dispatchEvent(new Event("input", { bubbles: true }));
    this.image.dispatchEvent(new Event("change", { bubbles: true }));
  };

  Pictures.prototype.upload = function (files, target) {
    var pictures = this;
    files = pictureFiles(files);
    if (!files.length) {
      this.status(target, "Это не картинка: можно загрузить JPEG, PNG, WebP, GIF или AVIF.", true);
      return Promise.resolve();
    }
    var body = new FormData();
    files.forEach(function (file) {
      body.append("file", file, file.name || "picture");
    });
    this.status(target, files.length === 1 ? "Загружается «" + (files[0].name || "картинка") +
                "»…" : "Загружаются картинки: " + files.length + "…");
    return postMedia(body)
      .then(function (answer) {
        var uploaded = Array.isArray(answer.files) && answer.files.length ? answer.files : [answer];
        if (target === "text") {
          pictures.insertIntoText(uploaded);
        }
        if (target === "image" || pictures.image.value.trim() === "") {
          pictures.setImage(uploaded[0]);
        }
        pictures.status(target, uploaded.length === 1 ? "Загружено: " + uploaded[0].width + "×" +
                        uploaded[0].height + "." : "Загружено картинок: " + uploaded.length + ".");
      })
      .catch(function (error) {
        pictures.status(target, error.message, true);
      });
  };

  Pictures.prototype.start = function () {
    var pictures = this;
    var form = this.form;
    Array.prototype.forEach.call(form.querySelectorAll("[data-upload]"), function (block) {
      block.hidden = false;
    });
    Array.prototype.forEach.call(form.querySelectorAll("[data-upload-to]"), function (button) {
      button.addEventListener("click", function () {
        pictures.target = button.getAttribute("data-upload-to");
        pictures.file.click();
      });
    });
    this.file.addEventListener("change", function () {
      var files = Array.prototype.slice.call(pictures.file.files);
      pictures.file.value = "";
      if (files.length) {
        pictures.upload(files, pictures.target);
      }
    });
    this.text.addEventListener("paste", function (event) {
      var files = pictureFiles(event.clipboardData && event.clipboardData.files);
      if (!files.length) {
        return;
      }
      event.preventDefault();
      pictures.upload(files, "text");
    });
    function carriesFiles(event) {
      var types = event.dataTransfer ? event.dataTransfer.types : null;
      return Boolean(types) && Array.prototype.indexOf.call(types, "Files") !== -1;
    }
    var depth = 0;
    form.addEventListener("dragenter", function (event) {
      if (carriesFiles(event)) {
        depth += 1;
        form.classList.add("article-form--dropping");
      }
    });
    form.addEventListener("dragleave", function (event) {
      if (carriesFiles(event) && --depth <= 0) {
        depth = 0;
        form.classList.remove("article-form--dropping");
      }
    });
    form.addEventListener("dragover", function (event) {
      if (carriesFiles(event)) {
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
      }
    });
    form.addEventListener("drop", function (event) {
      depth = 0;
      form.classList.remove("article-form--dropping");
      if (!carriesFiles(event)) {
        return;
      }
      event.preventDefault();
      var onText = event.target === pictures.text;
      if (onText && document.caretPositionFromPoint) {
        // The cursor follows the drop: the picture goes where it was let go.
        var caret = document.caretPositionFromPoint(event.clientX, event.clientY);
        if (caret && caret.offsetNode === pictures.text) {
          pictures.text.setSelectionRange(caret.offset, caret.offset);
        }
      }
      pictures.upload(event.dataTransfer.files, onText ? "text" : "image");
    });
  };

  // A POST from the page that never follows a redirect: an expired session answers with the
  // access gate's redirect to the sign-in page, which must not end up where the answer goes. The
  // messages say, in Russian, what failed: the session, the network.
  function postWithoutRedirect(url, body, headers, messages) {
    return fetch(url, {
      method: "POST",
      body: body,
      headers: headers,
      credentials: "same-origin",
      redirect: "manual",
      cache: "no-store"
    }).then(
      function (response) {
        if (response.type === "opaqueredirect" || (response.status >= 300 && response.status < 400)) {
          throw new Error(messages.expired);
        }
        return response;
      },
      function () {
        throw new Error(messages.offline);
      });
  }

  // The upload answers the stored picture as JSON; a refusal carries the reason in Russian.
  function postMedia(body) {
    return postWithoutRedirect(MEDIA_URL, body, { Accept: "application/json" }, {
      expired: "Сессия истекла: картинка не загружена. Войдите снова и повторите.",
      offline: "Нет связи с сервером: картинка не загружена."
    }).then(function (response) {
      return response.json().then(
        function (answer) {
          if (!response.ok || !answer || typeof answer.url !== "string") {
            throw new Error(answer && typeof answer.error === "string" ? answer.error :
                            "Картинка не загружена: сервер ответил " + response.status + ".");
          }
          return answer;
        },
        function () {
          throw new Error("Картинка не загружена: сервер ответил " + response.status + ".");
        });
    });
  }

  // A POST of form fields that answers the text of a 200, or fails with a short Russian message
  // for the pane.
  function postForm(url, body) {
    return postWithoutRedirect(url, body, { "Content-Type": "application/x-www-form-urlencoded" }, {
      expired: "Сессия истекла: просмотр не обновляется. Текст сохранён в этом браузере " +
               "и вернётся после входа — нажмите «Сохранить».",
      offline: "Нет связи с сервером: просмотр не обновился."
    }).then(function (response) {
      if (!response.ok) {
        throw new Error("Просмотр не обновился: сервер ответил " + response.status + ".");
      }
      return response.text();
    });
  }

  function start() {
    var justSaved = dropSavedCopy();
    var login = document.querySelector("form[action='/admin/login']");
    if (login) {
      setupReturnPath(login);
      return;
    }
    var form = document.querySelector("form.article-form");
    var marker = justSaved ? null : recentSubmission();
    // Any other administration page ends the journey of the last submit.
    store.remove(SUBMITTED_KEY);
    if (!form || !document.getElementById("text")) {
      return;
    }
    var desk = new ArticleDesk(form);
    if (justSaved) {
      store.remove(desk.key);
    }
    desk.offerCopy(marker !== null && marker.path === pagePath(window.location.pathname));
    desk.setupAutosave();
    desk.setupLeaveWarning();
    if (document.getElementById("upload-file") && document.getElementById("image") &&
        window.fetch && window.FormData) {
      new Pictures(form).start();
    }
    var root = form.querySelector("[data-editor]");
    if (root && document.getElementById("editor-frame") && window.fetch && window.URLSearchParams) {
      new Preview(desk, root).start();
    }
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
