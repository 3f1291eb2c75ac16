// The author's journey through the real server in headless Chromium: sign in, create two tags,
// write an article with both, find it on the public pages, rename it, delete it, sign out.
//
//   node journey.mjs BASE_URL USERNAME PASSWORD
//
// Exits 0 when every step saw what a reader or the author would see; otherwise prints the step
// that failed and exits 1. Chromium is the one on PATH (Debian's package); nothing is downloaded.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [base, username, password] = process.argv.slice(2);
if (!base || !username || !password) {
  console.error('usage: node journey.mjs BASE_URL USERNAME PASSWORD');
  process.exit(2);
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error('chromium not found on PATH (Debian package chromium)');
}

let step = 'start';
function expect(condition, what) {
  if (!condition) throw new Error(what);
}

// A fresh, empty profile for every run.
const profile = mkdtempSync(join(tmpdir(), 'blog-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: findChromium(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  const visit = async (path) => {
    const response = await page.goto(base + path);
    return response.status();
  };

  step = 'the administration sends a visitor to sign in';
  await visit('/admin/');
  expect(new URL(page.url()).pathname === '/admin/login', `landed on ${page.url()}`);

  step = 'sign in';
  await page.fill('#username', username);
  await page.fill('#password', password);
  await Promise.all([page.waitForURL(/\/admin\/?$/), page.click('button[type=submit]')]);

  step = 'create two tags';
  for (const [name, slug] of [['Браузерные тесты', 'browser-tests'], ['Журнал', 'journal']]) {
    await visit('/admin/tag/add');
    await page.fill('#tag', name);
    await page.fill('#url', slug);
    await Promise.all([page.waitForURL(/\/admin\/tag\/?$/), page.click('button[type=submit]')]);
    expect((await page.content()).includes(name), `tag ${name} not listed`);
  }

  step = 'write an article with both tags';
  await visit('/admin/article/add');
  await page.fill('#title', 'Путь автора');
  await page.fill('#url', 'author-journey');
  await page.fill('#preview_text', 'Статья, написанная браузером.');
  await page.fill('#text', '<p>Этот текст ввёл настоящий браузер.</p>');
  await page.fill('#image', '/img/og-default.png');
  await page.fill('#publish_time', '2024-06-01');
  await page.check('#is_active', { force: true });
  await page.getByLabel('Браузерные тесты', { exact: true }).check({ force: true });
  await page.getByLabel('Журнал', { exact: true }).check({ force: true });
  await Promise.all([page.waitForURL(/\/admin\/?$/),
                     page.click('button[name=action][value=save]')]);

  step = 'the article is on the main page';
  expect(await visit('/') === 200, 'main page status');
  expect((await page.content()).includes('Путь автора'), 'article missing from the main page');

  step = 'the article is on both tag pages';
  for (const slug of ['browser-tests', 'journal']) {
    expect(await visit(`/tag/${slug}`) === 200, `tag page ${slug} status`);
    expect((await page.content()).includes('Путь автора'), `article missing from /tag/${slug}`);
  }

  step = 'the article has its own page';
  expect(await visit('/article/author-journey') === 200, 'article page status');
  expect((await page.content()).includes('Этот текст ввёл настоящий браузер.'), 'article body');

  step = 'rename the article';
  await visit('/admin/');
  const editLink = page.locator('a[href^="/admin/article/edit/"]', { hasText: 'Путь автора' });
  const editHref = await editLink.first().getAttribute('href');
  expect(editHref, 'no edit link for the article');
  const id = editHref.split('/').pop();
  await visit(editHref);
  await page.fill('#title', 'Путь автора, исправленный');
  await Promise.all([page.waitForURL(/\/admin\/?$/),
                     page.click('button[name=action][value=save]')]);
  await visit('/article/author-journey');
  expect((await page.content()).includes('Путь автора, исправленный'), 'new title not shown');

  step = 'delete the article';
  await visit(`/admin/article/delete/${id}`);
  await Promise.all([page.waitForURL(/\/admin\/?$/), page.click('button[type=submit]')]);
  expect(await visit('/article/author-journey') === 404, 'deleted article still served');
  await visit('/');
  expect(!(await page.content()).includes('Путь автора'), 'deleted article still listed');

  step = 'sign out';
  await visit('/admin/logout');
  expect(new URL(page.url()).pathname === '/admin/login', `after sign-out on ${page.url()}`);
  await visit('/admin/');
  expect(new URL(page.url()).pathname === '/admin/login', 'still signed in after sign-out');

  console.log('journey: every step passed');
} catch (error) {
  console.error(`journey failed at "${step}": ${error.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
