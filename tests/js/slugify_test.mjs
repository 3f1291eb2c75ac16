// The page script's addresses against the case table the server is tested with: admin.js runs
// in a bare context with just enough of a page for it to start.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import vm from "node:vm";
import test from "node:test";
import assert from "node:assert/strict";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

function loadAdminScript() {
  const page = {
    readyState: "loading",
    addEventListener() {},
    querySelectorAll() { return []; },
    getElementById() { return null; },
  };
  const context = { document: page, window: {} };
  vm.createContext(context);
  vm.runInContext(readFileSync(path.join(root, "web/js/admin.js"), "utf8"), context);
  return context.window.blogAdmin;
}

test("slugify makes the addresses of the shared table", () => {
  const { slugify } = loadAdminScript();
  const table = JSON.parse(readFileSync(path.join(root, "tests/data/slug_cases.json"), "utf8"));
  assert.ok(table.cases.length > 0);
  for (const { title, slug } of table.cases) {
    assert.equal(slugify(title), slug, title);
  }
});
