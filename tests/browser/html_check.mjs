// Every page of a running site through the two HTML checkers readers' tools rely on: the Nu HTML
// checker (vnu.jar from npm, run with the system's java) and html-validate with its recommended
// rules. The site is the seeded demo blog; the script signs in, uploads a picture, writes an
// article with it, and then fetches the public pages, the error pages, the sign-in page, every
// page of the administration (fresh, filled in and rejected forms), the monitoring page and the
// sign-in page of a client that failed too often.
//
// html-validate's recommended rules are taken as they are but for four, set in htmlvalidate.json:
// role="list" is kept on lists drawn without markers (Safari's screen reader stops announcing
// such a list as a list without it), so it is not redundant there; a group of checkboxes sharing
// one name is how a form posts a set of choices ("tag"), as radio buttons do; and the length of
// a page's title is the author's title, not markup.
//
//   node html_check.mjs BASE_URL USERNAME PASSWORD MONITOR_USER:MONITOR_PASSWORD
//
// Prints each checker's error count and every error with the page it is on; exits 0 when both
// checkers found none, 1 otherwise, 2 on wrong arguments or a page that could not be fetched.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { HtmlValidate, StaticConfigLoader } from 'html-validate';

import { pngPicture } from './png_picture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [base, username, password, monitor] = process.argv.slice(2);
if (!base || !username || !password || !monitor) {
  console.error('usage: node html_check.mjs BASE_URL USERNAME PASSWORD MONITOR_USER:PASSWORD');
  process.exit(2);
}

function fail(message) {
  console.error(message);
  process.exit(2);
}

let cookie = '';

async function request(path, { method = 'GET', form, body, headers = {}, expect } = {}) {
  const sent = { method, redirect: 'manual', headers: { ...headers } };
  if (cookie) sent.headers.Cookie = cookie;
  if (form) {
    sent.body = new URLSearchParams(form).toString();
    sent.headers['Content-Type'] = 'application/x-www-form-urlencoded';
  } else if (body) {
    sent.body = body;
  }
  const response = await fetch(base + path, sent);
  const text = await response.text();
  if (expect !== undefined && response.status !== expect) {
    fail(`${method} ${path}: status ${response.status}, expected ${expect}\n${text.slice(0, 500)}`);
  }
  return { response, text };
}

// The pages to check, by a file name that tells which page an error is on.
const pages = [];
async function page(name, path, options = {}) {
  const { response, text } = await request(path, options);
  const type = response.headers.get('content-type') || '';
  if (!type.startsWith('text/html')) fail(`${path}: ${type}, not an HTML page`);
  pages.push({ name, text });
}

// The first number or name a pattern finds on a page.
function find(text, pattern, what) {
  const found = text.match(pattern);
  if (!found) fail(`no ${what} found`);
  return found[1];
}

// Signed out: the sign-in page, fresh and after a wrong password.
await page('login', '/admin/login', { expect: 200 });
await page('login-failed', '/admin/login', {
  method: 'POST', form: { username, password: 'not-the-password' },
});
const signIn = await request('/admin/login', { method: 'POST', form: { username, password } });
const token = (signIn.response.headers.get('set-cookie') || '').split(';')[0];
if (signIn.response.status !== 302 || !token) fail(`sign-in answered ${signIn.response.status}`);
cookie = token;

// An uploaded picture, so that the pages show it in every width, and an article that uses it.
const upload = new FormData();
upload.append('file', new Blob([pngPicture(1200, 800, 3)], { type: 'image/png' }), 'cover.png');
const uploaded = await request('/admin/media', {
  method: 'POST', body: upload, headers: { Accept: 'application/json' }, expect: 201,
});
const picture = JSON.parse(uploaded.text).url;
const pictureName = picture.replace('/media/', '');

const tagList = (await request('/admin/tag', { expect: 200 })).text;
const tagId = find(tagList, /\/admin\/tag\/edit\/(\d+)/, 'tag');
const article = {
  title: 'Проверка разметки', url: 'html-check', preview_text: 'Статья с загруженной картинкой.',
  format: 'markdown', text: '# Заголовок\n\nТекст со [ссылкой](/) и кодом:\n\n```cpp\nint x = 1;\n```\n',
  is_active: 'true', publish_time: '2024-06-01', tag: tagId, image: picture,
  meta_description: 'Статья для проверки разметки', meta_keywords: 'разметка', action: 'save',
};
await request('/admin/article/add', { method: 'POST', form: article, expect: 302 });
const articleList = (await request('/admin/', { expect: 200 })).text;
const articleId = find(articleList, /\/admin\/article\/edit\/(\d+)/, 'article');
const draftId = find(articleList, /\/admin\/article\/preview\/(\d+)/, 'draft');

// Readers' pages, and the pages of what does not exist.
await page('index', '/', { expect: 200 });
await page('article-uploaded-picture', '/article/html-check', { expect: 200 });
await page('article', '/article/raii-everywhere', { expect: 200 });
await page('article-oldest', '/article/hello-world', { expect: 200 });
await page('tag', '/tag/cpp', { expect: 200 });
await page('not-found-article', '/article/no-such-article', { expect: 404 });
await page('not-found-tag', '/tag/no-such-tag', { expect: 404 });
await page('not-found', '/no/such/page', { expect: 404 });

// The administration: lists, fresh forms, filled-in forms, rejected forms, confirmations.
await page('admin-articles', '/admin/', { expect: 200 });
await page('admin-article-add', '/admin/article/add', { expect: 200 });
await page('admin-article-add-rejected', '/admin/article/add', {
  method: 'POST', form: { title: '', url: 'html-check', text: '', publish_time: '', action: 'save' },
});
await page('admin-article-edit', `/admin/article/edit/${articleId}`, { expect: 200 });
await page('admin-article-delete', `/admin/article/delete/${articleId}`, { expect: 200 });
await page('admin-draft-preview', `/admin/article/preview/${draftId}`, { expect: 200 });
await page('admin-live-preview', '/admin/article/preview', {
  method: 'POST', form: { ...article, title: 'Черновик в редакторе' }, expect: 200,
});
await page('admin-tags', '/admin/tag', { expect: 200 });
await page('admin-tag-add', '/admin/tag/add', { expect: 200 });
await page('admin-tag-add-rejected', '/admin/tag/add', {
  method: 'POST', form: { tag: '', url: '' },
});
await page('admin-tag-edit', `/admin/tag/edit/${tagId}`, { expect: 200 });
await page('admin-tag-edit-rejected', `/admin/tag/edit/${tagId}`, {
  method: 'POST', form: { tag: '', url: 'no spaces allowed' },
});
await page('admin-tag-delete', `/admin/tag/delete/${tagId}`, { expect: 200 });
await page('admin-change-password', '/admin/user/change-password', { expect: 200 });
await page('admin-change-password-rejected', '/admin/user/change-password', {
  method: 'POST', form: { old_password: 'wrong-old-password', new_password: 'x' },
});
await page('admin-media', '/admin/media', { expect: 200 });
const noFile = new FormData();
noFile.append('note', 'no picture');
await page('admin-media-refused', '/admin/media', { method: 'POST', body: noFile, expect: 400 });
await page('admin-media-delete', `/admin/media/delete/${pictureName}`, { expect: 200 });
await page('admin-not-found', '/admin/article/edit/999999', { expect: 404 });

// The operator's monitoring page, behind its own password.
cookie = '';
await page('monitoring', '/metrics', {
  headers: { Authorization: 'Basic ' + Buffer.from(monitor).toString('base64') }, expect: 200,
});

// Last, since it locks this client out of signing in: the sign-in page after too many failures.
let throttled = null;
for (let attempt = 0; attempt < 40 && !throttled; attempt++) {
  const { text } = await request('/admin/login', {
    method: 'POST', form: { username, password: 'still-not-the-password' },
  });
  if (text.includes('Слишком много неудачных попыток')) throttled = text;
}
if (!throttled) fail('the sign-in page never said that there were too many failures');
pages.push({ name: 'login-throttled', text: throttled });

const dir = mkdtempSync(join(tmpdir(), 'blog-html-check-'));
let failed = false;
try {
  const files = pages.map(({ name, text }) => {
    const file = join(dir, `${name}.html`);
    writeFileSync(file, text);
    return file;
  });
  const relative = (line) => line.split(dir + '/').join('');

  // The Nu checker: one line per error ("file":line.col-line.col: error: message).
  const vnu = spawnSync('java', ['-jar', join(here, 'node_modules/vnu-jar/build/dist/vnu.jar'),
                                 '--errors-only', '--format', 'gnu', ...files],
                        { encoding: 'utf8' });
  if (vnu.error) fail(`java: ${vnu.error.message}`);
  const vnuErrors = vnu.stderr.split('\n').filter((line) => line.includes(': error:'));
  console.log(`Nu HTML checker: ${vnuErrors.length} errors on ${files.length} pages`);
  for (const line of vnuErrors) console.log('  ' + relative(line));
  if (vnu.status !== 0 && vnuErrors.length === 0) fail(`vnu.jar failed:\n${vnu.stderr}`);

  // html-validate with the project's configuration (the recommended rules), through its own API:
  // a long report read from its command's pipe can come cut short.
  const config = JSON.parse(readFileSync(join(here, 'htmlvalidate.json'), 'utf8'));
  const validator = new HtmlValidate(new StaticConfigLoader(config));
  const hvErrors = [];
  for (const file of files) {
    const report = await validator.validateFile(file);
    for (const result of report.results) {
      for (const m of result.messages) {
        if (m.severity === 2) {
          hvErrors.push(`${relative(result.filePath)}:${m.line}:${m.column}: ${m.ruleId}: ${m.message}`);
        }
      }
    }
  }
  console.log(`html-validate: ${hvErrors.length} errors on ${files.length} pages`);
  for (const line of hvErrors) console.log('  ' + line);
  failed = vnuErrors.length > 0 || hvErrors.length > 0;
} finally {
  if (process.env.HTML_CHECK_KEEP) {
    console.log(`pages kept in ${dir}`);
  } else {
    rmSync(dir, { recursive: true, force: true });
  }
}
if (failed) process.exit(1);
console.log('every page passed both checkers');
