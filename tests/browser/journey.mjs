// The author's journey through the real server in headless Chromium: sign in, create two tags,
// write an article with both, find it on the public pages and by the search box, rename it, lose
// the session while typing and get the text back after signing in again, delete it; write in
// Markdown with a C++ code block beside the live preview, save a draft, open its preview, publish
// it; the phone's tabs, the copy of the form kept in the browser, the questions before leaving;
// upload pictures from the article form and find them on the public pages in every width, delete
// one from the media page; sign out.
//
//   node journey.mjs BASE_URL USERNAME PASSWORD
//
// Exits 0 when every step saw what a reader or the author would see; otherwise prints the step
// that failed and exits 1. Chromium is the one on PATH (Debian's package); nothing is downloaded.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';

import { pngPicture } from './png_picture.mjs';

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

// With LIGHTHOUSE naming the lighthouse command, the public pages are also audited, on
// Lighthouse's phone (its defaults) and on its desktop: the image audits must pass; the scores are
// printed.
const imageAudits = ['uses-responsive-images', 'modern-image-formats', 'unsized-images',
                     'offscreen-images'];
function lighthouse(url) {
  for (const device of ['mobile', 'desktop']) {
    const out = join(mkdtempSync(join(tmpdir(), 'blog-lighthouse-')), 'report.json');
    execFileSync(process.env.LIGHTHOUSE, [
      url, '--output=json', `--output-path=${out}`, '--quiet',
      '--only-categories=performance,accessibility,best-practices,seo',
      ...(device === 'desktop' ? ['--preset=desktop'] : []),
      '--chrome-flags=--headless=new --no-sandbox --disable-gpu --disable-background-networking',
    ], { env: { ...process.env, CHROME_PATH: findChromium() }, stdio: ['ignore', 'ignore', 'inherit'] });
    const report = JSON.parse(readFileSync(out, 'utf8'));
    rmSync(dirname(out), { recursive: true, force: true });
    const scores = Object.values(report.categories)
      .map((category) => `${category.id} ${Math.round(category.score * 100)}`).join(', ');
    const audits = imageAudits.map((id) => {
      const audit = report.audits[id];
      return { id, score: audit.score, mode: audit.scoreDisplayMode,
               items: (audit.details && audit.details.items || [])
                 .map((item) => ({ url: item.url, bytes: item.totalBytes, wasted: item.wastedBytes })) };
    });
    const pictures = (report.audits['network-requests'].details.items || [])
      .filter((item) => item.url.includes('/media/'))
      .map((item) => `${new URL(item.url).pathname.slice(-12)} ${item.transferSize} B`);
    console.log(`lighthouse ${device} ${new URL(url).pathname}: ${scores}; ` +
                audits.map((a) => `${a.id} ${a.score === null ? a.mode : a.score}`).join(', ') +
                `; pictures downloaded: ${pictures.join(', ')}`);
    const failing = audits.filter((a) => a.score !== null && a.score < 0.9);
    expect(failing.length === 0,
           `image audits failing on ${url} (${device}): ${JSON.stringify(failing)}`);
  }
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
  // What the pages' security policies blocked, with the step that met it: our own pages, the
  // editor's preview frame included, must never trip their policy.
  const blocked = [];
  page.on('console', (message) => {
    if (message.text().includes('Content Security Policy')) blocked.push(`${step}: ${message.text()}`);
  });
  // Every dialog is answered "yes" and kept, so a step can tell which question was asked.
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(`${dialog.type()}: ${dialog.message()}`);
    await dialog.accept();
  });
  const waitFor = async (probe, what, timeout = 5000) => {
    const until = Date.now() + timeout;
    for (;;) {
      if (await probe()) return;
      if (Date.now() > until) throw new Error(what);
      await page.waitForTimeout(50);
    }
  };
  const storedCopy = (path) =>
    page.evaluate((key) => localStorage.getItem(key), `blog:autosave:${path}`);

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

  step = 'the saved article is announced and its copy in the browser dropped';
  expect(await page.textContent('#flash') === 'Статья сохранена', 'no notice after saving');
  expect(await storedCopy('/admin/article/add') === null, 'the saved form is still kept as a copy');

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

  step = 'a reader finds the article with the search box of the header, in another word form';
  await visit('/');
  await page.getByLabel('Поиск по статьям', { exact: true }).fill('браузеры');
  await Promise.all([page.waitForURL(/\/search\?q=/), page.keyboard.press('Enter')]);
  expect(new URL(page.url()).searchParams.get('q') === 'браузеры', `searched at ${page.url()}`);
  const found = page.locator('.search-result a[href="/article/author-journey"]');
  expect(await found.count() === 1, 'the article is not among the results');
  expect((await page.locator('.search-result mark').allTextContents()).includes('браузер'),
         'the found word is not marked');
  expect(await page.getAttribute('meta[name=robots]', 'content') === 'noindex',
         'the results page may be indexed');

  step = 'the session expires while the author types; saving goes through signing in again';
  await visit(editHref);
  const longer = '<p>Этот текст ввёл настоящий браузер.</p>\n\n<p>Дописано после конца сессии.</p>';
  await page.fill('#text', longer.slice(0, 60));
  await browser.clearCookies();
  await page.fill('#text', longer);
  await waitFor(async () => (await page.textContent('#editor-note')).includes('Сессия истекла'),
                'the preview does not say that the session ended', 10000);
  expect(await page.frameLocator('#editor-frame').locator('#password').count() === 0,
         'the preview shows the sign-in page');
  await Promise.all([page.waitForURL(/\/admin\/login/),
                     page.click('button[name=action][value=save]')]);
  expect(await page.$eval('#next', (next) => next.value) === editHref,
         'the sign-in page does not lead back to the form');
  expect(await page.isVisible('#return-note'), 'the sign-in page does not say the text is kept');
  await page.fill('#username', username);
  await page.fill('#password', password);
  await Promise.all([page.waitForURL((url) => url.pathname === editHref),
                     page.click('button[type=submit]')]);

  step = 'back on the form, the text typed before the session ended is there';
  expect(await page.inputValue('#text') === longer, 'the typed text was lost');
  expect((await page.textContent('.restore-bar')).includes('Восстановлен текст'),
         'the form does not say that it put the text back');
  await Promise.all([page.waitForURL(/\/admin\/?$/),
                     page.click('button[name=action][value=save]')]);
  expect(await page.textContent('#flash') === 'Статья сохранена', 'no notice after saving');
  expect(await storedCopy(editHref) === null, 'the saved form is still kept as a copy');
  await visit('/article/author-journey');
  expect((await page.content()).includes('Дописано после конца сессии.'), 'the text was not saved');

  step = 'delete the article';
  await visit(`/admin/article/delete/${id}`);
  await Promise.all([page.waitForURL(/\/admin\/?$/), page.click('button[type=submit]')]);
  expect(await visit('/article/author-journey') === 404, 'deleted article still served');
  await visit('/');
  expect(!(await page.content()).includes('Путь автора'), 'deleted article still listed');

  step = 'upload the picture of an article from its form';
  await visit('/admin/article/add');
  await page.check('input[name=format][value=html]');
  await page.fill('#title', 'Статья с картинками');
  await page.fill('#url', 'pictures');
  await page.fill('#preview_text', 'Обложка и картинка в тексте загружены из формы.');
  await page.fill('#publish_time', '2024-06-15');
  await page.check('#is_active', { force: true });
  expect(await page.isVisible('button[data-upload-to=image]'), 'no upload button on the form');
  // A file over the upload's limit is refused before the server reads it; the form says why.
  await page.setInputFiles('#upload-file', {
    name: 'огромная.png', mimeType: 'image/png', buffer: Buffer.alloc(27 << 20),
  });
  await waitFor(async () => (await page.textContent('#upload-status-image')).includes('больше 26 МБ'),
                'the form does not say why a too large file was refused', 15000);
  expect(await page.inputValue('#image') === '', 'a refused file filled the picture field');
  await page.setInputFiles('#upload-file', {
    name: 'обложка.png', mimeType: 'image/png', buffer: pngPicture(1440, 960, 1),
  });
  await waitFor(async () => /^\/media\/[0-9a-f]{32}-1440x960\.png$/.test(await page.inputValue('#image')),
                'the picture field was not filled with the uploaded picture', 15000);
  const cover = await page.inputValue('#image');
  expect((await page.textContent('#upload-status-image')).includes('1440×960'),
         'the form does not say the picture was uploaded');
  await waitFor(async () => page.$eval('#image-preview', (img) => !img.hidden && img.naturalWidth > 0),
                'the picture field shows no preview of the upload');

  step = 'paste a picture into the body where the cursor is';
  await page.fill('#text', '<p>До картинки.</p>\n<p>После картинки.</p>');
  await page.locator('#text').evaluate((text) => text.setSelectionRange(19, 19));
  const pasted = pngPicture(800, 600, 2).toString('base64');
  await page.locator('#text').evaluate((text, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const clipboard = new DataTransfer();
    clipboard.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
    text.dispatchEvent(new ClipboardEvent('paste', { clipboardData: clipboard, bubbles: true,
                                                     cancelable: true }));
  }, pasted);
  await waitFor(async () => (await page.inputValue('#text')).includes('/media/'),
                'the pasted picture did not reach the body', 15000);
  const body = await page.inputValue('#text');
  const inBody = body.match(/<img src="(\/media\/[0-9a-f]{32}-800x600\.png)" width="800" height="600" alt=""/);
  expect(inBody, `the body got ${body}`);
  expect(body.startsWith('<p>До картинки.</p>\n\n<picture><source type="image/webp" srcset="') &&
         body.endsWith('</picture>\n\n<p>После картинки.</p>'), `the picture is not at the cursor: ${body}`);
  expect(await page.inputValue('#image') === cover, 'the body\'s picture replaced the cover');
  await Promise.all([page.waitForURL(/\/admin\/?$/),
                     page.click('button[name=action][value=save]')]);

  step = 'the card on the main page offers the picture in every width';
  expect(await visit('/') === 200, 'main page status');
  const card = page.locator('.article-card', { hasText: 'Статья с картинками' });
  const cardImage = card.locator('picture img');
  const hash = cover.slice('/media/'.length, '/media/'.length + 32);
  expect(await cardImage.getAttribute('srcset') ===
         `/media/${hash}-480.png 480w, /media/${hash}-720.png 720w, /media/${hash}-960.png 960w, ${cover} 1440w`,
         `the card's srcset is ${await cardImage.getAttribute('srcset')}`);
  expect((await card.locator('picture source[type="image/webp"]').getAttribute('srcset')) ===
         [360, 480, 560, 652, 760, 860, 1000, 1160, 1340, 1440]
           .map((width) => `/media/${hash}-${width}.webp ${width}w`).join(', '),
         'the card offers no WebP widths');
  expect(await cardImage.getAttribute('width') === '1440' &&
         await cardImage.getAttribute('height') === '960', 'the card\'s picture has no size');
  await waitFor(() => cardImage.evaluate((img) => img.complete && img.naturalWidth > 0),
                'the card\'s picture did not load');
  expect(/\.webp$/.test(await cardImage.evaluate((img) => img.currentSrc)),
         'the browser did not pick a WebP file for the card');

  step = 'the cover of the article is the uploaded picture, shared at its full width';
  expect(await visit('/article/pictures') === 200, 'article page status');
  const coverImage = page.locator('.post-cover picture img');
  expect((await coverImage.getAttribute('srcset') || '').includes(`${cover} 1440w`),
         'the cover has no srcset');
  expect(await coverImage.getAttribute('loading') === null, 'the cover waits for scrolling');
  await waitFor(() => coverImage.evaluate((img) => img.complete && img.naturalWidth > 0),
                'the cover did not load');
  expect(/^https:\/\/[^/]+\/media\/[0-9a-f]{32}-1440\.webp$/.test(
           await page.getAttribute('meta[property="og:image"]', 'content')),
         'og:image is not the widest WebP file at the full address');
  const bodyImage = page.locator('.prose picture img');
  await bodyImage.scrollIntoViewIfNeeded();
  await waitFor(() => bodyImage.evaluate((img) => img.complete && img.naturalWidth > 0),
                'the picture in the body did not load');

  if (process.env.LIGHTHOUSE) {
    step = 'Lighthouse finds nothing to fix in the pictures of the main page and the article';
    lighthouse(`${base}/`);
    lighthouse(`${base}/article/pictures`);
  }

  step = 'delete the body\'s picture from the media page, after being told who uses it';
  const bodyPicture = inBody[1];
  expect(await visit('/admin/media') === 200, 'media page status');
  const mediaRow = page.locator('#media-table tbody tr', { hasText: bodyPicture });
  expect(await mediaRow.count() === 1, `the media page does not list ${bodyPicture}`);
  await Promise.all([page.waitForURL(/\/admin\/media\/delete\//),
                     mediaRow.getByRole('link', { name: 'Удалить' }).click()]);
  expect((await page.textContent('#media-used')).includes('Статья с картинками'),
         'the confirmation does not name the article using the picture');
  await Promise.all([page.waitForURL((url) => url.pathname === '/admin/media'),
                     page.click('button[type=submit]')]);
  expect(await page.locator('#media-table tbody tr', { hasText: bodyPicture }).count() === 0,
         'the deleted picture is still listed');
  expect(await page.locator('#media-table tbody tr', { hasText: cover }).count() === 1,
         'the cover went with the other picture');
  for (const file of [bodyPicture, bodyPicture.replace('-800x600.png', '-480.webp')]) {
    expect((await page.request.get(base + file)).status() === 404, `${file} is still served`);
  }
  expect((await page.request.get(base + cover)).status() === 200, 'the cover is no longer served');

  step = 'write in Markdown with a C++ code block and watch the preview';
  await visit('/admin/article/add');
  expect(await page.isChecked('input[name=format][value=markdown]'),
         'a new article does not start as Markdown');
  await page.fill('#title', 'Шаблоны и логика');
  await page.fill('#url', 'cpp-templates');
  await page.fill('#preview_text', 'Код на C++ в Markdown.');
  await page.fill('#image', '/img/og-default.png');
  await page.fill('#publish_time', '2024-07-01');
  const markdown = 'Обобщённая функция:\n\n```cpp\n#include <vector>\ntemplate <typename T>\n' +
                   'bool both(T a, T b) { return a && b; }\n```\n';
  await page.fill('#text', markdown);
  const preview = page.frameLocator('#editor-frame');
  const previewText = (selector) =>
    preview.locator(selector).first().textContent({ timeout: 1000 }).catch(() => '');
  await waitFor(async () => (await previewText('pre code')).includes('template <typename T>'),
                'the preview does not show the code block', 10000);
  const previewCode = await previewText('pre code');
  expect(previewCode.includes('#include <vector>') && previewCode.includes('a && b'),
         `the preview shows the code as ${previewCode}`);
  await page.fill('#text', markdown + '\nВторой абзац, про `std::vector<int>`.\n');
  await waitFor(async () => (await previewText('.prose')).includes('std::vector<int>'),
                'the preview did not follow the typing', 10000);

  step = 'save the Markdown article as a draft';
  await Promise.all([page.waitForURL(/\/admin\/?$/),
                     page.click('button[name=action][value=save]')]);
  expect(await page.textContent('#flash') === 'Статья сохранена', 'no notice after saving');
  const draftRow = page.locator('tbody tr', { hasText: 'Шаблоны и логика' });
  expect((await draftRow.textContent()).includes('Черновик'), 'the list does not mark the draft');
  expect(await visit('/article/cpp-templates') === 404, 'a reader sees the draft');

  step = 'open the draft\'s preview from the list';
  await visit('/admin/');
  const draftHref = await draftRow.locator('a', { hasText: 'На сайте' }).getAttribute('href');
  expect(/^\/admin\/article\/preview\/\d+$/.test(draftHref || ''),
         `the draft's link goes to ${draftHref}`);
  expect(await visit(draftHref) === 200, 'draft preview status');
  expect((await page.content()).includes('Черновик'), 'the preview does not say it is a draft');
  expect((await page.textContent('pre code')).includes('template <typename T>'),
         'the draft preview lost the code');

  step = 'publish the draft and find it on the main page';
  const draftId = draftHref.split('/').pop();
  await visit(`/admin/article/edit/${draftId}`);
  expect(await page.inputValue('#text') === markdown + '\nВторой абзац, про `std::vector<int>`.\n',
         'the edit page does not show the Markdown source');
  await page.check('#is_active', { force: true });
  await Promise.all([page.waitForURL(/\/admin\/?$/),
                     page.click('button[name=action][value=save]')]);
  expect(await visit('/') === 200 && (await page.content()).includes('Шаблоны и логика'),
         'the published article is not on the main page');
  expect(await visit('/article/cpp-templates') === 200, 'published article status');
  const publishedCode = await page.textContent('pre code');
  expect(publishedCode.includes('template <typename T>') && publishedCode.includes('a && b') &&
         publishedCode.includes('#include <vector>'), `the article shows the code as ${publishedCode}`);

  step = 'the preview stays at the place being edited';
  await visit('/admin/article/add');
  await page.fill('#text', Array.from({ length: 60 }, (_, i) => `Абзац номер ${i + 1}.`).join('\n\n'));
  // Where the frame's page is scrolled to once it shows the given text; null before that.
  const previewScrollOnceShown = async (text) => {
    const frame = page.frames().find((candidate) => candidate.url().startsWith('blob:'));
    const probe = (shown) => (document.body.textContent.includes(shown) ? scrollY : null);
    return frame ? frame.evaluate(probe, text).catch(() => null) : null;
  };
  let atEnd = null;
  await waitFor(async () => (atEnd = await previewScrollOnceShown('Абзац номер 60.')) > 0,
                'the preview did not follow the cursor down the text', 10000);
  await page.focus('#text');
  await page.locator('#text').evaluate((text) => text.setSelectionRange(0, 0));
  await page.keyboard.type('Начало. ');
  let atStart = null;
  await waitFor(async () => (atStart = await previewScrollOnceShown('Начало.')) !== null,
                'the preview did not show the text typed at the start', 10000);
  expect(atStart < atEnd, `the preview stayed at ${atEnd} px after typing at the start`);
  await page.evaluate(() => localStorage.clear());

  step = 'on a phone the body and the preview are two tabs';
  await page.setViewportSize({ width: 390, height: 844 });
  await visit('/admin/article/add');
  const textTab = page.getByRole('tab', { name: 'Текст' });
  const previewTab = page.getByRole('tab', { name: 'Просмотр' });
  expect(await textTab.getAttribute('aria-selected') === 'true', 'the text tab is not chosen');
  expect(await page.isVisible('#text') && !(await page.isVisible('#editor-frame')),
         'both panes shown at once on a phone');
  await previewTab.click();
  expect(await previewTab.getAttribute('aria-selected') === 'true', 'preview tab not chosen');
  expect(await page.isVisible('#editor-frame') && !(await page.isVisible('#text')),
         'the preview tab does not show the preview alone');
  expect(await page.getAttribute('#editor-preview', 'role') === 'tabpanel', 'no tabpanel role');
  await previewTab.press('ArrowLeft');
  expect(await textTab.getAttribute('aria-selected') === 'true', 'arrow key did not switch tabs');
  expect(await textTab.evaluate((tab) => tab === document.activeElement), 'focus left the tabs');
  await page.setViewportSize({ width: 1280, height: 720 });
  const sideBySide = async () => {
    const [body, preview] = [await page.locator('#text').boundingBox(),
                             await page.locator('#editor-frame').boundingBox()];
    return body && preview && preview.x >= body.x + body.width;
  };
  await waitFor(async () => !(await page.isVisible('[role=tablist]')) && await sideBySide(),
                'a wide screen does not show the body and the preview side by side');
  expect(await page.getAttribute('#editor-frame', 'sandbox') === '',
         'the preview frame may run scripts or share the origin');

  step = 'a changed form asks before it is left, and offers its copy back';
  await page.fill('#title', 'Недописанная статья');
  await page.fill('#text', 'Черновик, который не должен пропасть.');
  await waitFor(async () => (await storedCopy('/admin/article/add') || '').includes('не должен'),
                'the form was not copied to the browser storage');
  dialogs.length = 0;
  await Promise.all([page.waitForURL(/\/admin\/?$/), page.click('text=← К списку статей')]);
  expect(dialogs.length === 1 && dialogs[0].startsWith('confirm: Уйти со страницы?'),
         `leaving asked ${JSON.stringify(dialogs)}`);
  await visit('/admin/article/add');
  const bar = page.locator('.restore-bar');
  expect((await bar.textContent()).includes('Восстановить несохранённую версию от'),
         'no offer to restore the copy');
  await bar.getByRole('button', { name: 'Восстановить' }).click();
  expect(await page.inputValue('#title') === 'Недописанная статья' &&
         await page.inputValue('#text') === 'Черновик, который не должен пропасть.',
         'the copy was not put back');
  expect(await bar.count() === 0, 'the offer stays after restoring');

  step = 'a copy the author discards is gone';
  dialogs.length = 0;
  await visit('/admin/article/add');
  expect(dialogs.some((text) => text.startsWith('beforeunload')), 'leaving a restored form did not ask');
  await bar.getByRole('button', { name: 'Отбросить' }).click();
  expect(await page.inputValue('#title') === '' && await storedCopy('/admin/article/add') === null,
         'the discarded copy is still there');
  await visit('/admin/article/add');
  expect(await bar.count() === 0, 'a discarded copy is offered again');

  step = 'a form sent back with errors is not left without asking';
  await visit('/admin/article/add');
  await page.fill('#title', '');
  await page.fill('#text', 'Текст без названия.');
  await Promise.all([page.waitForURL(/\/admin\/article\/add/),
                     page.click('button[name=action][value=save]')]);
  expect(await page.isVisible('.alert--error'), 'a form without a title was accepted');
  expect((await storedCopy('/admin/article/add') || '').includes('Текст без названия.'),
         'the rejected text is not kept in the browser');
  dialogs.length = 0;
  await visit('/admin/');
  expect(dialogs.some((text) => text.startsWith('beforeunload')),
         'leaving a rejected form did not ask');

  step = 'switching a Markdown article to HTML keeps the rendered HTML';
  await visit('/admin/article/add');
  await page.fill('#text', 'Это **важно** и `a < b`.');
  dialogs.length = 0;
  await page.check('input[name=format][value=html]');
  await waitFor(async () => (await page.inputValue('#text')).includes('<strong>важно</strong>'),
                'the textarea did not get the rendered HTML', 10000);
  expect(dialogs.length === 1 && dialogs[0].startsWith('confirm: Перевести статью в HTML?'),
         `the switch asked ${JSON.stringify(dialogs)}`);
  expect((await page.inputValue('#text')).includes('<code>a &lt; b</code>'),
         'the code in the rendered HTML is not escaped');

  step = 'sign out';
  await visit('/admin/logout');
  expect(new URL(page.url()).pathname === '/admin/login', `after sign-out on ${page.url()}`);
  await visit('/admin/');
  expect(new URL(page.url()).pathname === '/admin/login', 'still signed in after sign-out');

  step = 'no page tripped its security policy';
  expect(blocked.length === 0, blocked.join('\n'));

  console.log('journey: every step passed');
} catch (error) {
  console.error(`journey failed at "${step}": ${error.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
