// Browser test of the zuFiles demo: a person's visit, step by step, in
// Debian's headless chromium driven by playwright-core. run_e2e.sh starts
// the demo and passes:
//   E2E_URL       the start page's address
//   E2E_JOURNAL   the daemon stand-in's journal (one line per call)
//   E2E_USER, E2E_PASSWORD   the demo account (the name holds markup)
//   E2E_SHOTS     folder for the screenshots
//   E2E_WORK      folder whose node_modules holds playwright-core
// The steps share one browser and build on each other, in file order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(path.join(process.env.E2E_WORK, 'package.json'));
const { chromium } = require('playwright-core');

const startUrl = process.env.E2E_URL;
const origin = new URL(startUrl).origin;
const cgiUrl = `${origin}/cgi-bin/zuFiles.cgi`;
const user = process.env.E2E_USER;
const password = process.env.E2E_PASSWORD;
const journalPath = process.env.E2E_JOURNAL;
const shots = process.env.E2E_SHOTS;

let context;
let page;
let profile;
const dialogs = [];

// ---- the daemon's journal ----
function journalLines() {
  return fs.readFileSync(journalPath, 'utf8').split('\n').filter(Boolean);
}
// The methods called since a mark (a line count), in order.
function callsSince(mark) {
  return journalLines().slice(mark)
    .map((l) => / call (\w+) /.exec(l)).filter(Boolean).map((m) => m[1]);
}
function linesSince(mark) {
  return journalLines().slice(mark).filter((l) => l.includes(' call '));
}
// The journal is written before each answer is sent, so it is complete once
// the browser has the page; a short retry covers the file system's delay.
async function expectCalls(mark, expected) {
  let got;
  for (let i = 0; i < 20; i += 1) {
    got = callsSince(mark);
    if (got.length >= expected.length) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.deepEqual(got, expected);
}

async function cookieLang() {
  const cookies = await context.cookies(origin);
  const c = cookies.find((x) => x.name === 'zuFilesLang');
  return c ? c.value : undefined;
}

// Submits a form by clicking and waits for the answer page to settle (the
// front end answers a failure with a script that moves on to the start page).
async function clickAndSettle(selector, urlPattern) {
  await Promise.all([page.waitForURL(urlPattern, { timeout: 20000 }), page.click(selector)]);
  await page.waitForLoadState('load');
}

// The style sheets apply (style.css wins over reset.css, which the pages link
// after it): the page's background colour and its sans-serif font family.
async function expectStyled() {
  const look = await page.$eval('body', (b) => {
    const st = getComputedStyle(b);
    return { bg: st.backgroundColor, font: st.fontFamily };
  });
  assert.equal(look.bg, 'rgb(243, 245, 248)');
  assert.match(look.font, /Arial/);
}

async function expectNoScriptRan() {
  assert.equal(await page.evaluate(() => window.__xss), undefined, 'markup in the account name ran a script');
  assert.deepEqual(dialogs, []);
}

before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zuFiles-e2e-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    locale: 'de-DE',
    viewport: { width: 1100, height: 820 },
  });
  page = context.pages()[0] || await context.newPage();
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
});

after(async () => {
  if (context) await context.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

test('start page: styled sign-in form posting to the front end, no language cookie yet', async () => {
  await page.goto(startUrl);
  const form = await page.$eval('#signinForm', (f) => ({
    action: f.getAttribute('action'),
    method: f.method,
    names: [...f.querySelectorAll('input')].map((i) => i.name),
    types: [...f.querySelectorAll('input')].map((i) => i.type),
  }));
  assert.deepEqual(form, {
    action: '/cgi-bin/zuFiles.cgi', method: 'post',
    names: ['userName', 'password'], types: ['text', 'password'],
  });
  // Style sheets and images are served: the page's own colours, loaded images.
  await expectStyled();
  assert.ok(await page.$eval('.zulogo img', (i) => i.complete && i.naturalWidth > 0));
  // Localised from the browser's language (de-DE) without setting the cookie.
  assert.equal(await page.textContent('#signin'), 'Anmelden');
  assert.equal(await cookieLang(), undefined);
  await page.screenshot({ path: path.join(shots, 'start-page.png'), fullPage: true });
});

test('start page shows a message for each ret value', async () => {
  const cases = [
    ['signout', 'Sie sind abgemeldet.', 'info'],
    ['301', 'Bitte geben Sie Ihren Kontonamen und Ihr Passwort ein.', 'error'],
    ['-9055', 'Der Cloud-Dienst läuft auf diesem NAS nicht (Fehler -9055).', 'error'],
    ['-14101', 'Anmeldung fehlgeschlagen (Fehler -14101). Prüfen Sie Kontoname und Passwort und versuchen Sie es erneut.', 'error'],
    ['<img src=x onerror=window.__xss=3>', null, null],
    [null, null, null],
  ];
  for (const [ret, text, kind] of cases) {
    await page.goto(ret === null ? startUrl : `${startUrl}?ret=${encodeURIComponent(ret)}`);
    const box = await page.$eval('#message', (m) => ({ hidden: m.hidden, text: m.textContent, cls: m.className }));
    if (text === null) {
      assert.equal(box.hidden, true, `ret=${ret}`);
    } else {
      assert.equal(box.hidden, false, `ret=${ret}`);
      assert.equal(box.text, text);
      assert.ok(box.cls.includes(kind));
    }
  }
  await expectNoScriptRan();
});

test('a wrong password lands on the start page with its ret code', async () => {
  const mark = journalLines().length;
  await page.goto(startUrl);
  await page.fill('#userName', user);
  await page.fill('#password', `${password}-wrong`);
  await clickAndSettle('#signin', /\/zuFiles\/index\.html\?ret=-?\d+$/);
  const ret = new URL(page.url()).searchParams.get('ret');
  assert.match(ret, /^-\d+$/);
  assert.ok((await page.textContent('#message')).includes(`(Fehler ${ret})`));
  await expectCalls(mark, ['Login']);
  assert.ok(linesSince(mark)[0].includes(`appStatus=${ret}`), linesSince(mark)[0]);
  await expectNoScriptRan();
});

test('sign-in shows the account as text on the styled, localised signed-in page', async () => {
  const mark = journalLines().length;
  await page.goto(startUrl);
  await page.fill('#userName', user);
  await page.fill('#password', password);
  await clickAndSettle('#signin', cgiUrl);
  assert.equal(await page.textContent('#account'), user);
  assert.equal(await page.$$eval('#account *', (e) => e.length), 0, 'markup of the name became elements');
  await expectNoScriptRan();
  await expectCalls(mark, ['Login', 'LinkDevice', 'RegisterStorageNode', 'UpdateStorageNode',
    'GetSyncState', 'GetSystemState', 'UpdateSyncSettings']);
  const journal = fs.readFileSync(journalPath, 'utf8');
  assert.ok(!journal.includes(password), 'the password is in the journal');
  // The cookie now holds the browser's language, and the texts follow it.
  assert.equal(await cookieLang(), 'de-DE');
  assert.equal(await page.title(), 'Tovin KLEM Apps');
  assert.equal(await page.textContent('#signout'), 'Abmelden');
  assert.equal(await page.textContent('.flowchart_text'), 'Alle Ihre Dateien, immer verfügbar');
  assert.equal(await page.textContent('#download'), 'Herunterladen');
  assert.equal(await page.textContent('#terms'), 'Nutzungsbedingungen');
  await expectStyled();
  assert.ok(await page.$eval('.flowchart img', (i) => i.complete && i.naturalWidth > 0));
  await page.screenshot({ path: path.join(shots, 'signed-in-page.png'), fullPage: true });
});

test('opening the page again shows the name the daemon reports', async () => {
  const mark = journalLines().length;
  await page.goto(cgiUrl);
  assert.equal(await page.textContent('#account'), user);
  await expectCalls(mark, ['GetSystemState']);
  await expectNoScriptRan();
});

test('the language choice switches the texts and the cookie', async () => {
  await page.click('#languagePref .langbutton');
  await page.click('#languagePref a[data-lang="en"]');
  assert.equal(await page.textContent('#signout'), 'Sign out');
  assert.equal(await page.textContent('#syncOn'), 'Turn on');
  assert.equal(await cookieLang(), 'en');
  await page.goto(cgiUrl);
  assert.equal(await page.textContent('.flowchart_text'), 'All your files, always available');
});

test('the sync folder switches off and on', async () => {
  let mark = journalLines().length;
  await clickAndSettle('#syncOff', cgiUrl);
  assert.equal(await page.textContent('#account'), user);
  await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings']);
  let call = linesSince(mark)[1];
  assert.match(call, /enable_sync_feature: false/);
  assert.match(call, /remove_sync_history: true/);
  assert.match(call, /syncFolder=off/);

  mark = journalLines().length;
  await clickAndSettle('#syncOn', cgiUrl);
  await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings']);
  call = linesSince(mark)[2];
  assert.match(call, /enable_sync_feature: true set_sync_feature_path: "\/shares\/Public\/raZuv" is_archive_storage: true/);
  assert.match(call, /syncFolder=on/);

  // Already on: "enable" sends no change.
  mark = journalLines().length;
  await clickAndSettle('#syncOn', cgiUrl);
  await expectCalls(mark, ['GetSystemState', 'GetSyncState']);
});

test('sign-out from the account menu lands on the start page with ret=signout', async () => {
  const mark = journalLines().length;
  await page.click('#account');
  await clickAndSettle('#signout', /\/zuFiles\/index\.html\?ret=signout$/);
  assert.equal(await page.textContent('#message'), 'You are signed out.');
  await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout']);
  // Nobody is signed in now: the page request goes back to the start page.
  await page.goto(cgiUrl);
  await page.waitForURL(/\/zuFiles\/index\.html\?ret=signout$/);
  await expectNoScriptRan();
});
