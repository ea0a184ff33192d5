// Browser test of the zuFiles demo: a person's visit, step by step, in
// Debian's headless chromium driven by playwright-core. run_e2e.sh starts
// the demo and passes:
//   E2E_URL       the start page's address
//   E2E_JOURNAL   the daemon stand-in's journal (one line per call)
//   E2E_USER, E2E_PASSWORD   the demo account (the name holds markup)
//   E2E_SHOTS     folder for the screenshots
//   E2E_WORK      folder whose node_modules holds playwright-core
//   E2E_RULES     the stand-in's rules file (read on every call)
//   E2E_LANG_DIR  the folder of the pages' language files
// The steps share one browser and build on each other, in file order.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';

const require = createRequire(path.join(process.env.E2E_WORK, 'package.json'));
const { chromium } = require('playwright-core');

const startUrl = process.env.E2E_URL;
const origin = new URL(startUrl).origin;
const cgiUrl = `${origin}/cgi-bin/zuFiles.cgi`;
const user = process.env.E2E_USER;
const password = process.env.E2E_PASSWORD;
const journalPath = process.env.E2E_JOURNAL;
const shots = process.env.E2E_SHOTS;
const rulesPath = process.env.E2E_RULES;
const langDir = process.env.E2E_LANG_DIR;
// The NAS by a name written in full, with the root's trailing dot: the
// browser resolves it to the demo's address (see the launch below).
const dottedHost = 'nas.example.';
// How long a step may wait for the pages before it fails: no promise of the
// pages, only room for a busy machine (a sign-in alone takes 3 s of pauses).
const WAIT = 60000;

let context;
let page;
let profile;
const dialogs = [];
// The forms that the main tab posts: "page URL" where the answer is loaded
// as the tab's page, "background URL" where a page script sends the form.
const posted = [];
// Notes in `list` each form that tab `p` posts.
function notePosts(p, list = []) {
  p.on('request', (r) => {
    if (r.method() === 'POST') list.push(`${r.isNavigationRequest() ? 'page' : 'background'} ${r.url()}`);
  });
  return list;
}
// Requests that failed or were answered with an error, in any tab, during
// the step that made them. A request's end that the browser reports only
// after its step has ended (a busy machine delays such reports) belongs to
// that step, which has checked what it needed: it counts against no other.
const badRequests = [];
// The step under way (counted by beforeEach) and the step of each request.
let step = 0;
const stepOf = new WeakMap();
beforeEach(() => { step += 1; });
// Requests that the test itself holds back until their page is left.
const heldBack = new Set();
function watchRequests(ctx) {
  ctx.on('request', (r) => stepOf.set(r, step));
  const bad = (r, what) => {
    if (stepOf.has(r) && stepOf.get(r) !== step) return;
    badRequests.push(`${r.method()} ${r.url()}: ${what}`);
  };
  ctx.on('requestfailed', (r) => {
    // A navigation that a newer one replaced is not a fault of the pages.
    if (r.failure() && r.failure().errorText === 'net::ERR_ABORTED' && r.isNavigationRequest()) return;
    if (heldBack.has(r)) return;
    bad(r, r.failure() && r.failure().errorText);
  });
  ctx.on('response', (r) => {
    if (r.status() >= 400) bad(r.request(), r.status());
  });
}
function expectNoBadRequests() {
  assert.deepEqual(badRequests.splice(0), []);
}

// The stand-in's rules, written as a new file and renamed into place.
function setRules(text) {
  fs.writeFileSync(`${rulesPath}.tmp`, text);
  fs.renameSync(`${rulesPath}.tmp`, rulesPath);
}

// Contrast ratio of two CSS colours "rgb(r, g, b)".
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const x = v / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// What the start page's message box shows.
async function messageBox(p = page) {
  return p.$eval('#message', (m) => ({
    hidden: m.hidden, text: m.textContent, cls: m.className, role: m.getAttribute('role'),
  }));
}

// What the start page's form shows: whether it is free, and its password.
function signInForm(p) {
  return p.evaluate(() => ({
    button: document.querySelector('#signin').disabled,
    readOnly: [...document.querySelectorAll('#signinForm input')].some((i) => i.readOnly),
    busy: document.querySelector('#signinForm').getAttribute('aria-busy'),
    password: document.querySelector('#password').value,
  }));
}
const freeForm = { button: false, readOnly: false, busy: 'false', password: '' };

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
// the browser has the page. A request whose answer the browser does not
// wait for (one the person stopped) may still be going on: its calls are
// waited for, within WAIT, until there are as many as expected.
async function expectCalls(mark, expected) {
  const deadline = Date.now() + WAIT;
  let got = callsSince(mark);
  while (got.length < expected.length && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    got = callsSince(mark);
  }
  assert.deepEqual(got, expected);
}

async function cookieLang() {
  const cookies = await context.cookies(origin);
  const c = cookies.find((x) => x.name === 'zuFilesLang');
  return c ? c.value : undefined;
}

// Runs an action that takes the tab to another page of the app (a click
// that posts a form, a reload, Back) and waits until that page has loaded
// and its scripts have run; the next step then acts on it as a person would,
// never on a page whose scripts are still on their way. The page left is
// marked, so that it is not taken for the new one (even when both have the
// same address); the front end's answers that only move on to the start page
// have no language button, which the page script adds on both pages. Every
// document of the test sets __e2eReady in a task queued at its load event,
// which runs after the tasks that the pages' ready handlers were queued in.
let leaving = 0;
async function leadsToPage(action, p = page) {
  leaving += 1;
  const mark = leaving;
  await p.evaluate((m) => { window.__e2eLeft = m; }, mark);
  await action();
  await p.waitForFunction((m) => window.__e2eLeft !== m && window.__e2eReady === true
    && document.querySelector('#languagePref .langbutton') !== null, mark, { timeout: WAIT });
}
function readyScript() {
  window.addEventListener('load', () => setTimeout(() => { window.__e2eReady = true; }, 0));
}

// The start page that the front end's answer sends the tab to, with its
// ret value (the page takes ret out of its address once it has read it).
function startPageAsked(p = page, start = startUrl) {
  return p.waitForRequest((r) => r.isNavigationRequest() && r.url().startsWith(`${start}?ret=`), { timeout: WAIT })
    .then((r) => new URL(r.url()).searchParams.get('ret'));
}

// Signs out from the signed-in page in tab `p` with the account menu's
// "Sign out": the front end's answer sends the tab to the start page `start`
// with ret=signout, which is then shown.
async function signOutFrom(p, label = '', start = startUrl) {
  await p.hover('#account');
  const asked = startPageAsked(p, start);
  await leadsToPage(() => p.click('#signout'), p);
  assert.equal(await asked, 'signout', label);
  assert.equal(p.url(), start, label);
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

// Answers in place of the front end's to a form sent in the background,
// and the language text each should bring: an empty page (as a refused form
// got once), an error of the web server, no connection at all.
const otherAnswers = [
  ['an empty answer', (r) => r.fulfill({ status: 200, contentType: 'text/html', body: '' }), 'MsgAnswerNotUnderstood'],
  ['a server error', (r) => r.fulfill({ status: 502, contentType: 'text/html', body: '<h1>Bad Gateway</h1>' }), 'MsgAnswerNotUnderstood'],
  ['no connection', (r) => r.abort('connectionreset'), 'MsgNoAnswer'],
];
// What the failed requests of those answers leave in badRequests.
const otherAnswersBad = [`POST ${cgiUrl}: 502`, `POST ${cgiUrl}: net::ERR_CONNECTION_RESET`];
// Gives the tab's posts to the front end one of those answers.
function answerPosts(p, answer) {
  return p.route(cgiUrl, (r) => (r.request().method() === 'POST' ? answer(r) : r.continue()));
}

async function expectNoScriptRan(p = page) {
  assert.equal(await p.evaluate(() => window.__xss), undefined, 'markup in the account name ran a script');
  assert.deepEqual(dialogs, []);
}

before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zuFiles-e2e-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // A name for the NAS, written in full (with the root's trailing dot).
      `--host-resolver-rules=MAP ${dottedHost} 127.0.0.1`],
    locale: 'de-DE',
    viewport: { width: 1100, height: 820 },
    // A person's browser keeps pages it leaves for Back and Forward: so does
    // this one (the driver turns that off unless told otherwise).
    ignoreDefaultArgs: ['--disable-back-forward-cache'],
  });
  context.setDefaultTimeout(WAIT);
  await context.addInitScript(readyScript);
  page = context.pages()[0] || await context.newPage();
  notePosts(page, posted);
  watchRequests(context);
  context.on('page', (p) => p.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); }));
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
});

after(async () => {
  if (context) await context.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

test('start page: styled sign-in form posting to the front end, no language cookie yet', async () => {
  await leadsToPage(() => page.goto(startUrl));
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
  // Localised from the browser's language (de-DE) without setting the cookie,
  // and marked as German; only language files that exist were asked for.
  assert.equal(await page.textContent('#signin'), 'Anmelden');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
  assert.equal(await cookieLang(), undefined);
  expectNoBadRequests();
  await page.screenshot({ path: path.join(shots, 'start-page.png'), fullPage: true });
  // The site's root and the app's folder lead to the start page.
  for (const p of ['/', '/zuFiles']) {
    await leadsToPage(() => page.goto(origin + p));
    assert.equal(page.url(), startUrl, p);
  }
  expectNoBadRequests();
});

test('the table of language files lists every file there is', async () => {
  await leadsToPage(() => page.goto(startUrl));
  const listed = await page.evaluate(() => $.localise.files.zuFiles);
  const present = fs.readdirSync(langDir).map((f) => /^zuFiles-(.+)\.js$/.exec(f)).filter(Boolean).map((m) => m[1]);
  assert.deepEqual([...listed].sort(), present.sort());
});

test('with JavaScript off the start page says that the pages need it', async () => {
  assert.equal(await page.$('#noJavaScript'), null, 'the note shows with JavaScript on');
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run'],
  });
  try {
    const off = await browser.newContext({ javaScriptEnabled: false, locale: 'de-DE' });
    off.setDefaultTimeout(WAIT);
    const p = await off.newPage();
    await p.goto(startUrl);
    assert.ok(await p.isVisible('#noJavaScript'));
    const notes = await p.$$eval('#noJavaScript p', (ps) => ps.map((n) => [n.lang, n.textContent]));
    assert.deepEqual(notes.map(([lang]) => lang), ['en', 'de', 'fr']);
    for (const [lang, note] of notes) {
      assert.match(note, /JavaScript/, lang);
    }
    await p.screenshot({ path: path.join(shots, 'start-page-no-javascript.png'), fullPage: true });
  } finally {
    await browser.close();
  }
});

test('start page: each ret value has its own text, with its code, in every language', async () => {
  // In a tab of its own: a catalogue of answers, not a step of the visit.
  const tab = await context.newPage();
  await leadsToPage(() => tab.goto(startUrl), tab);
  const known = await tab.evaluate(() => Object.keys(StartMessages));
  const codes = [...known, '-14200', '7'];
  // The form's own faults: incomplete, sent from another site, too long.
  // They name no code.
  const formRets = ['301', '403', '413'];
  const rets = ['signout', ...formRets, ...codes];
  const byLang = {};
  for (const lang of ['en', 'de', 'fr']) {
    await context.addCookies([{ name: 'zuFilesLang', value: lang, url: origin }]);
    const texts = {};
    for (const ret of rets) {
      await leadsToPage(() => tab.goto(`${startUrl}?ret=${ret}`), tab);
      const box = await messageBox(tab);
      assert.equal(box.hidden, false, `${lang} ret=${ret}`);
      assert.equal(await tab.evaluate(() => document.documentElement.lang), lang);
      const error = ret !== 'signout';
      assert.ok(box.cls.includes(error ? 'error' : 'info'), `${lang} ret=${ret}: ${box.cls}`);
      assert.equal(box.role, error ? 'alert' : 'status', `${lang} ret=${ret}`);
      if (codes.includes(ret)) {
        assert.match(box.text, new RegExp(`\\(\\S+ ${ret}\\)`), `${lang} ret=${ret}: ${box.text}`);
      }
      texts[ret] = box.text;
    }
    // Every known code its own text; unknown codes share the general one.
    const own = ['signout', ...formRets, ...known].map((r) => texts[r].replace(/-?\d{3,}/g, ''));
    assert.equal(new Set(own).size, own.length, `${lang}: two codes share a text`);
    assert.equal(texts['-14200'].replace('-14200', ''), texts['7'].replace('7', ''));
    byLang[lang] = texts;
  }
  for (const ret of rets) {
    assert.notEqual(byLang.de[ret], byLang.en[ret], `ret=${ret} is not translated into German`);
    assert.notEqual(byLang.fr[ret], byLang.en[ret], `ret=${ret} is not translated into French`);
  }
  // Only a wrong, missing or too long name or password blames them.
  for (const ret of rets) {
    assert.equal(/password/i.test(byLang.en[ret]), ['-14101', '301', '413'].includes(ret), `ret=${ret}: ${byLang.en[ret]}`);
  }
  assert.equal(byLang.de['-9055'], 'Der Cloud-Dienst läuft auf diesem NAS nicht (Fehler -9055). Starten Sie die zuFiles-App auf dem NAS neu und melden Sie sich dann an.');
  assert.equal(byLang.de.signout, 'Auf diesem NAS ist niemand angemeldet, oder sein Cloud-Dienst läuft nicht. Melden Sie sich an, um Ihre zuFiles-Seite zu öffnen.');
  await context.clearCookies();

  // Anything else shows no message.
  for (const ret of ['<img src=x onerror=window.__xss=3>', null]) {
    await leadsToPage(() => tab.goto(ret === null ? startUrl : `${startUrl}?ret=${encodeURIComponent(ret)}`), tab);
    assert.equal((await messageBox(tab)).hidden, true, `ret=${ret}`);
  }
  await expectNoScriptRan(tab);
  expectNoBadRequests();
  await tab.close();
});

test('a wrong password lands on the start page with its ret code', async () => {
  const mark = journalLines().length;
  await leadsToPage(() => page.goto(startUrl));
  await page.fill('#userName', user);
  await page.fill('#password', `${password}-wrong`);
  posted.splice(0);
  const asked = startPageAsked();
  await leadsToPage(() => page.click('#signin'));
  const ret = await asked;
  assert.equal(ret, '-14101');
  // Sent by the page in the background: the front end's answer (a script
  // that moves on) is never a page of the history, which the browser might
  // keep, so that Back would post the sign-in again.
  assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`]);
  assert.equal((await messageBox()).text, 'Kontoname oder Passwort ist falsch (Fehler -14101). Prüfen Sie beides und versuchen Sie es erneut.');
  await expectCalls(mark, ['Login']);
  assert.ok(linesSince(mark)[0].includes(`appStatus=${ret}`), linesSince(mark)[0]);
  // The message answers this sign-in only: out of the address, so a reload
  // shows the plain start page.
  assert.equal(page.url(), startUrl);
  await leadsToPage(() => page.reload());
  assert.equal((await messageBox()).hidden, true);
  await expectNoScriptRan();
});

test('after a wrong password the start page holds the account name as typed, and the password nowhere', async () => {
  // Sent in the background, and posted as a page by a browser that cannot
  // send it in the background. Each in a tab of its own, whose pages report
  // what the tab's storage and the site's cookies hold when the form is
  // sent, from a listener after their own.
  for (const [way, noFetch] of [['background', false], ['page', true]]) {
    const tab = await context.newPage();
    const tabPosted = notePosts(tab);
    try {
      await tab.addInitScript((off) => {
        if (off) window.fetch = undefined;
        window.__e2eKept = () => JSON.stringify([{ ...window.sessionStorage }, { ...window.localStorage }, document.cookie]);
        window.addEventListener('submit', () => console.log(`zuFiles-kept ${window.__e2eKept()}`));
      }, noFetch);
      const whileSent = new Promise((resolve) => {
        tab.on('console', (m) => {
          if (m.text().startsWith('zuFiles-kept ')) resolve(m.text().slice('zuFiles-kept '.length));
        });
        setTimeout(() => resolve(null), WAIT).unref();
      });
      await leadsToPage(() => tab.goto(startUrl), tab);
      await tab.fill('#userName', user);
      await tab.fill('#password', `${password}-wrong`);
      const asked = startPageAsked(tab);
      await leadsToPage(() => tab.click('#signin'), tab);
      assert.equal(await asked, '-14101', way);
      assert.deepEqual(tabPosted.splice(0), [`${way} ${cgiUrl}`], way);
      const box = await messageBox(tab);
      assert.deepEqual([box.role, /-14101/.test(box.text)], ['alert', true], way);
      const form = await tab.evaluate(() => ({
        name: document.querySelector('#userName').value,
        password: document.querySelector('#password').value,
        focused: document.activeElement && document.activeElement.id,
      }));
      assert.deepEqual(form, { name: user, password: '', focused: 'password' }, way);
      await expectNoScriptRan(tab);
      const sent = await whileSent;
      assert.notEqual(sent, null, `${way}: no report of the form sent`);
      const kept = [sent, await tab.evaluate(() => window.__e2eKept()),
        ...(await context.cookies(origin)).map((c) => `${c.name}=${c.value}`)];
      for (const k of kept) {
        assert.ok(!k.includes(password) && !k.includes(encodeURIComponent(password)), `${way}: the password is kept: ${k}`);
      }
      // Only a start page that answers a failed sign-in fills the name in:
      // not the one saying that nobody is signed in.
      const openAsked = startPageAsked(tab);
      await leadsToPage(() => tab.click('#openPage'), tab);
      assert.equal(await openAsked, 'signout', way);
      assert.equal(await tab.inputValue('#userName'), '', `${way}: ret=signout`);
    } finally {
      await tab.close();
    }
  }
  expectNoBadRequests();
});

test('an entry longer than the front end takes: one post, then the start page says what was wrong', async () => {
  // Past the fields' limits, as a script may set them: ten thousand
  // characters, or 830 of four bytes (12 bytes each once sent).
  for (const name of ['x'.repeat(10000), '\u{1F600}'.repeat(830)]) {
    const mark = journalLines().length;
    await leadsToPage(() => page.goto(startUrl));
    await page.$eval('#userName', (f, v) => { f.value = v; }, name);
    await page.fill('#password', password);
    posted.splice(0);
    const asked = startPageAsked();
    await leadsToPage(() => page.click('#signin'));
    assert.equal(await asked, '413', `${name.length} units`);
    assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`], `${name.length} units`);
    const box = await messageBox();
    assert.equal(box.text, 'Kontoname oder Passwort ist zu lang. Prüfen Sie beides und versuchen Sie es erneut.');
    assert.equal(box.role, 'alert');
    // The name as it was sent, to be shortened; the password to be typed again.
    assert.deepEqual([await page.inputValue('#userName') === name, await page.inputValue('#password')], [true, ''],
      `${name.length} units`);
    await expectCalls(mark, []);
  }
  expectNoBadRequests();
});

test('the fields take no more than the front end takes, even in their longest encoding', async () => {
  await leadsToPage(() => page.goto(startUrl));
  const limits = await page.$$eval('#userName, #password', (fields) => fields.map((f) => f.maxLength));
  assert.equal(limits.length, 2);
  assert.ok(limits.every((n) => n > 0), `limits ${limits}`);
  // A UTF-16 unit sends at most 9 bytes ("%E2%82%AC"), a pair 12; the body
  // buffer holds 9999 bytes.
  const longest = 'userName='.length + '&password='.length + 9 * (limits[0] + limits[1]);
  assert.ok(longest <= 9999, `the longest form is ${longest} bytes`);
  // Typed past the limits in the longest encoding: the fields stop at their
  // limits, and the front end takes the form (the name is wrong, not too long).
  await page.fill('#userName', '\u20AC'.repeat(limits[0] + 10));
  await page.fill('#password', '\u20AC'.repeat(limits[1] + 10));
  assert.deepEqual(await page.$$eval('#userName, #password', (fields) => fields.map((f) => f.value.length)), limits);
  const sent = page.waitForRequest((r) => r.url() === cgiUrl && r.method() === 'POST', { timeout: WAIT });
  const asked = startPageAsked();
  await leadsToPage(() => page.click('#signin'));
  assert.equal(await asked, '-14101');
  assert.equal(Buffer.byteLength((await sent).postData()), longest);
  expectNoBadRequests();
});

test('a sign-in that gets no answer of the front end\'s: posted once, a message, the form free again', async () => {
  const texts = {
    MsgAnswerNotUnderstood: 'Das NAS hat eine Antwort gegeben, die diese Seite nicht lesen kann; ob es Ihren Auftrag ausgeführt hat, ist unklar. Versuchen Sie es erneut; geschieht das wieder, starten Sie die zuFiles-App auf dem NAS neu.',
    MsgNoAnswer: 'Vom NAS kam keine Antwort zurück: Die Verbindung kam nicht zustande, brach ab, wurde gestoppt oder blieb stumm. Ob das NAS Ihren Auftrag ausgeführt hat, ist daher offen: Öffnen Sie Ihre zuFiles-Seite erneut, um zu sehen, was es getan hat. Ist das NAS nicht erreichbar, prüfen Sie, ob es eingeschaltet ist und Sie mit seinem Netzwerk verbunden sind.',
  };
  await leadsToPage(() => page.goto(startUrl));
  for (const [what, answer, text] of otherAnswers) {
    await page.fill('#userName', user);
    await page.fill('#password', password);
    posted.splice(0);
    await answerPosts(page, answer);
    try {
      await page.click('#signin');
      await page.waitForFunction(() => document.querySelector('#message')?.classList.contains('error'), null, { timeout: WAIT });
    } finally {
      await page.unroute(cgiUrl);
    }
    assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`], what);
    assert.equal(page.url(), startUrl, what);
    const box = await messageBox();
    assert.deepEqual([box.text, box.role], [texts[text], 'alert'], what);
    // Free again, the password to be typed again: the request that took it
    // is over.
    assert.deepEqual(await signInForm(page), freeForm, what);
  }
  assert.deepEqual(badRequests.splice(0), otherAnswersBad);
  // The form sends again, and the front end's answer is shown.
  await page.fill('#password', `${password}-wrong`);
  const asked = startPageAsked();
  await leadsToPage(() => page.click('#signin'));
  assert.equal(await asked, '-14101');
  expectNoBadRequests();
});

test('a failing LinkDevice says that the NAS could not be set up, not that the password was wrong', async () => {
  setRules('LinkDevice appStatus=-14200 times=1\n');
  try {
    const mark = journalLines().length;
    await leadsToPage(() => page.goto(startUrl));
    await page.fill('#userName', user);
    await page.fill('#password', password);
    const asked = startPageAsked();
    await leadsToPage(() => page.click('#signin'));
    assert.equal(await asked, '-14200');
    const box = await messageBox();
    assert.equal(box.text, 'Die Anmeldung wurde nicht abgeschlossen (Fehler -14200): Der Cloud-Dienst hat die Anmeldung, die Verknüpfung dieses NAS mit Ihrem Konto oder seine Registrierung als Ihr Speicher abgelehnt. Versuchen Sie es später erneut.');
    assert.equal(box.role, 'alert');
    await expectCalls(mark, ['Login', 'LinkDevice', 'Logout']);
  } finally {
    setRules('');
  }
});

test('sign-in, clicked twice: one sign-in, shown as under way, then the account as text on the localised page', async () => {
  const mark = journalLines().length;
  await leadsToPage(() => page.goto(startUrl));
  await page.fill('#userName', user);
  await page.fill('#password', password);
  posted.splice(0);
  const answer = page.waitForResponse((r) => r.url() === cgiUrl && r.request().method() === 'POST', { timeout: WAIT });
  // What the page shows while the sign-in runs, reported by the page itself
  // once it has handled the submit (from a listener after its own): it
  // moves on as soon as the answer is in.
  const busyReport = new Promise((resolve) => {
    const onConsole = (m) => {
      if (m.text().startsWith('zuFiles-busy ')) {
        page.off('console', onConsole);
        resolve(JSON.parse(m.text().slice('zuFiles-busy '.length)));
      }
    };
    page.on('console', onConsole);
  });
  await page.evaluate(() => {
    window.addEventListener('submit', () => console.log(`zuFiles-busy ${JSON.stringify({
      text: document.querySelector('#message').textContent,
      role: document.querySelector('#message').getAttribute('role'),
      button: document.querySelector('#signin').disabled,
    })}`), { once: true });
  });
  // A person's double click: the second click comes a moment later, when
  // the first one's request is already on its way.
  const button = await page.locator('#signin').boundingBox();
  const [x, y] = [button.x + button.width / 2, button.y + button.height / 2];
  await leadsToPage(async () => {
    await page.mouse.click(x, y);
    await new Promise((r) => setTimeout(r, 150));
    await page.mouse.click(x, y, { clickCount: 2 });
  });
  assert.equal(page.url(), cgiUrl);
  // One form left the page: the browser had sent any other before the
  // answer took the tab.
  assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`]);
  // The sign-in takes seconds: the form said so and took no second one.
  assert.deepEqual(await busyReport, { text: 'Anmeldung läuft … Das dauert einige Sekunden.', role: 'status', button: true });
  assert.equal((await answer).headers()['cache-control'], 'no-store');
  assert.equal(await page.textContent('#account'), user);
  assert.equal(await page.$$eval('#account *', (e) => e.length), 0, 'markup of the name became elements');
  await expectNoScriptRan();
  // The page is asked for once the sign-in has answered.
  await expectCalls(mark, ['Login', 'LinkDevice', 'RegisterStorageNode', 'UpdateStorageNode',
    'GetSyncState', 'GetSystemState', 'UpdateSyncSettings', 'GetSystemState']);
  const journal = fs.readFileSync(journalPath, 'utf8');
  assert.ok(!journal.includes(password), 'the password is in the journal');
  // The cookie now holds the browser's language, and the texts follow it.
  assert.equal(await cookieLang(), 'de-DE');
  assert.equal(await page.title(), 'Tovin KLEM Apps');
  assert.equal(await page.textContent('#signout'), 'Abmelden');
  assert.equal(await page.textContent('.flowchart_text'), 'Alle Ihre Dateien, immer verfügbar');
  assert.equal(await page.textContent('#download'), 'Herunterladen');
  assert.equal(await page.textContent('#terms'), 'Nutzungsbedingungen');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
  // The installation's notice stays in the footer; the legal links are
  // readable on its background.
  assert.match(await page.textContent('#copyright'), /^© /);
  const colours = await page.evaluate(() => ({
    bg: getComputedStyle(document.querySelector('#footer')).backgroundColor,
    links: [...document.querySelectorAll('#legal a')].map((a) => getComputedStyle(a).color),
  }));
  assert.equal(colours.links.length, 2);
  for (const c of colours.links) {
    assert.ok(contrast(c, colours.bg) >= 4.5, `footer link ${c} on ${colours.bg}: ${contrast(c, colours.bg).toFixed(2)}`);
  }
  await expectStyled();
  assert.ok(await page.$eval('.flowchart img', (i) => i.complete && i.naturalWidth > 0));
  expectNoBadRequests();
  await page.screenshot({ path: path.join(shots, 'signed-in-page.png'), fullPage: true });
});

test('a reload after signing out in another tab does not sign in again', async () => {
  const other = await context.newPage();
  try {
    await leadsToPage(() => other.goto(cgiUrl), other);
    await other.click('#account');
    const asked = startPageAsked(other);
    await leadsToPage(() => other.click('#signout'), other);
    assert.equal(await asked, 'signout');
    assert.equal((await messageBox(other)).text, 'Sie sind abgemeldet.');
  } finally {
    await other.close();
  }
  // The first tab still shows the signed-in page.
  const mark = journalLines().length;
  posted.splice(0);
  const asked = startPageAsked();
  await leadsToPage(() => page.reload());
  assert.equal(await asked, 'signout');
  // Only the page was asked for: no sign-in sent again.
  assert.deepEqual(posted, []);
  await expectCalls(mark, ['GetSystemState']);
  assert.equal(page.url(), startUrl);
  const box = await messageBox();
  assert.equal(box.text, 'Auf diesem NAS ist niemand angemeldet, oder sein Cloud-Dienst läuft nicht. Melden Sie sich an, um Ihre zuFiles-Seite zu öffnen.');
  assert.deepEqual(dialogs, []);
});

test('signed in again after a wrong password; Back and Reload show the start page without the old message', async () => {
  await leadsToPage(() => page.goto(startUrl));
  await page.fill('#userName', user);
  await page.fill('#password', `${password}-wrong`);
  const asked = startPageAsked();
  await leadsToPage(() => page.click('#signin'));
  assert.equal(await asked, '-14101');
  assert.equal((await messageBox()).role, 'alert');
  const mark = journalLines().length;
  await page.fill('#userName', user);
  await page.fill('#password', password);
  await leadsToPage(() => page.click('#signin'));
  assert.equal(page.url(), cgiUrl);
  assert.equal(await page.textContent('#account'), user);
  // The sync folder is still on from the first sign-in.
  await expectCalls(mark, ['Login', 'LinkDevice', 'RegisterStorageNode', 'UpdateStorageNode', 'GetSyncState',
    'GetSystemState']);
  // The refusal answered the sign-in before; the owner is signed in now.
  // Back (the page as the browser kept it, or loaded anew) and Reload show
  // the start page, its form free, and no message.
  await leadsToPage(() => page.goBack({ waitUntil: 'commit' }));
  assert.equal(page.url(), startUrl);
  assert.equal((await messageBox()).hidden, true, `after Back: ${JSON.stringify(await messageBox())}`);
  assert.equal(await page.$eval('#signin', (b) => b.disabled), false);
  await leadsToPage(() => page.reload());
  assert.equal((await messageBox()).hidden, true, `after Reload: ${JSON.stringify(await messageBox())}`);
  // Forward asks for the page again: still signed in, nothing posted.
  const forward = journalLines().length;
  await leadsToPage(() => page.goForward({ waitUntil: 'commit' }));
  assert.equal(page.url(), cgiUrl);
  assert.equal(await page.textContent('#account'), user);
  await expectCalls(forward, ['GetSystemState']);
});

test('on a phone (375 px) the pages are laid out at the screen\'s width', async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run'],
  });
  try {
    const phone = await browser.newContext({
      viewport: { width: 375, height: 740 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2, locale: 'de-DE',
    });
    watchRequests(phone);
    phone.setDefaultTimeout(WAIT);
    await phone.addInitScript(readyScript);
    const p = await phone.newPage();
    for (const [url, shot] of [[cgiUrl, 'signed-in-page-375.png'], [startUrl, 'start-page-375.png']]) {
      await leadsToPage(() => p.goto(url), p);
      const layout = await p.evaluate(() => ({
        inner: window.innerWidth,
        scroll: document.documentElement.scrollWidth,
        widest: Math.max(...[...document.querySelectorAll('body *')].map((e) => e.getBoundingClientRect().right)),
      }));
      assert.equal(layout.inner, 375, url);
      assert.ok(layout.scroll <= 375 && layout.widest <= 375, `${url}: ${JSON.stringify(layout)}`);
      if (url === cgiUrl) {
        // The header stays one row: the account name beside the menu button.
        const rows = await p.evaluate(() => ['.zulogo img', '#account', '#mobilemenubutton']
          .map((q) => document.querySelector(q).getBoundingClientRect()).map((r) => r.top + r.height / 2));
        assert.ok(Math.max(...rows) - Math.min(...rows) < 8, `header rows: ${rows}`);
      }
      await p.screenshot({ path: path.join(shots, shot), fullPage: true });
    }
    assert.equal(await p.evaluate(() => document.documentElement.lang), 'de');
    expectNoBadRequests();
  } finally {
    await browser.close();
  }
});

test('opening the page again shows the name the daemon reports', async () => {
  const mark = journalLines().length;
  await leadsToPage(() => page.goto(cgiUrl));
  assert.equal(await page.textContent('#account'), user);
  await expectCalls(mark, ['GetSystemState']);
  await expectNoScriptRan();
});

// Pages of other sites, served by the test itself on a port of its own
// (a loopback address, as a browser lets a page of the local network post
// to the NAS): reached as "localhost" it is another site; as 127.0.0.1 it
// is another port of the NAS's own address (the same site). One page posts
// the app's forms into a hidden frame (the sync folder's switch as plain
// text, "tandrel=x&disable=off", as no page of the app sends it), the other
// shows the app's pages in frames. Each page counts its frames' loads in
// __loads: a frame loads once its post or page is answered, or blocked by
// the browser (which then shows an error page in it).
function attackPage(pathname) {
  const value = (v) => v.replace(/[&"<>]/g, (c) => `&#${c.charCodeAt(0)};`);
  const counted = 'onload="window.__loads = (window.__loads || 0) + 1"';
  if (pathname === '/framed.html') {
    return `<!DOCTYPE html><html><body><iframe id="app" src="${cgiUrl}" ${counted}></iframe><iframe id="start" src="${startUrl}" ${counted}></iframe></body></html>`;
  }
  return `<!DOCTYPE html><html><body><iframe name="sink" hidden ${counted}></iframe>
<form id="signout" method="POST" action="${cgiUrl}" target="sink"><input type="hidden" name="signout" value="true"></form>
<form id="signin" method="POST" action="${cgiUrl}" target="sink"><input type="hidden" name="userName" value="${value(user)}"><input type="hidden" name="password" value="${value(password)}"></form>
<form id="switch" method="POST" action="${cgiUrl}" target="sink" enctype="text/plain"><input type="hidden" name="tandrel" value="x&amp;disable=off"></form>
</body></html>`;
}

test('a page of another site can neither sign the NAS out or in, nor switch its sync folder, nor frame its pages', async () => {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(attackPage(new URL(req.url, 'http://x').pathname));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const others = [['another site', `http://localhost:${port}`, 'cross-site'],
    ['another port of the NAS', `http://127.0.0.1:${port}`, 'same-site']];
  const tab = await context.newPage();
  const loads = () => tab.evaluate(() => window.__loads || 0);
  try {
    for (const [what, other, site] of others) {
      await tab.goto(`${other}/`);
      const mark = journalLines().length;
      // Each post ends (its frame loads: the refusal, or the browser's
      // error page where it keeps the refusal out of that site's frame),
      // and the daemon gets no call. The front end has ended its request
      // once its answer is in, so the journal is complete by then.
      for (const form of ['signout', 'signin', 'switch']) {
        const before = await loads();
        await tab.evaluate((id) => document.getElementById(id).submit(), form);
        await tab.waitForFunction((n) => window.__loads > n, before, { timeout: WAIT });
        await expectCalls(mark, []);
      }

      // In frames of that page, neither the app's page nor the start page
      // is shown: the browser blocks both (an error page, or a blank one,
      // in their place).
      await tab.goto(`${other}/framed.html`);
      await tab.waitForFunction(() => window.__loads >= 2, null, { timeout: WAIT });
      const framed = tab.frames().filter((f) => f !== tab.mainFrame()).map((f) => f.url());
      assert.equal(framed.length, 2, `${what} (${site}): ${framed}`);
      for (const url of framed) {
        assert.ok(!url.startsWith(origin), `${what} (${site}): a frame shows ${url}`);
      }
    }
  } finally {
    await tab.close();
    server.close();
  }
  // What that site's pages asked of the NAS fails in the browser as it
  // should: the framed pages are blocked, the refused answers in the
  // hidden frame are left.
  for (const r of badRequests.splice(0)) {
    assert.match(r, /^(GET|POST) .*: net::(ERR_BLOCKED_BY_RESPONSE|ERR_ABORTED)$/);
  }
  // The NAS is signed in as before, and its own page works. It and the
  // start page say that they may be framed only by the app's own pages and
  // send no Referer to other sites; the front end's answers are not kept.
  const mark = journalLines().length;
  const headersOf = async (url) => {
    let response;
    await leadsToPage(async () => { response = await page.goto(url); });
    const h = response.headers();
    return [h['content-security-policy'], h['x-frame-options'], h['referrer-policy'], h['cache-control']];
  };
  assert.deepEqual(await headersOf(startUrl), ["frame-ancestors 'self'", 'SAMEORIGIN', 'same-origin', undefined]);
  assert.deepEqual(await headersOf(cgiUrl), ["frame-ancestors 'self'", 'SAMEORIGIN', 'same-origin', 'no-store']);
  assert.equal(await page.textContent('#account'), user);
  await expectCalls(mark, ['GetSystemState']);
});

test('the language choice switches the texts and the cookie', async () => {
  await page.click('#languagePref .langbutton');
  await page.click('#languagePref a[data-lang="en"]');
  assert.equal(await page.textContent('#signout'), 'Sign out');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.match(await page.textContent('#copyright'), /^© /);
  assert.equal(await page.textContent('#syncOn'), 'Turn on');
  assert.equal(await cookieLang(), 'en');
  await leadsToPage(() => page.goto(cgiUrl));
  assert.equal(await page.textContent('.flowchart_text'), 'All your files, always available');
});

test('the sync folder switches off and on', async () => {
  let mark = journalLines().length;
  await leadsToPage(() => page.click('#syncOff'));
  assert.equal(await page.textContent('#account'), user);
  await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings']);
  let call = linesSince(mark)[1];
  assert.match(call, /enable_sync_feature: false/);
  assert.match(call, /remove_sync_history: true/);
  assert.match(call, /syncFolder=off/);

  mark = journalLines().length;
  await leadsToPage(() => page.click('#syncOn'));
  await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings']);
  call = linesSince(mark)[2];
  assert.match(call, /enable_sync_feature: true set_sync_feature_path: "\/shares\/Public\/raZuv" is_archive_storage: true/);
  assert.match(call, /syncFolder=on/);

  // Already on: "enable" sends no change.
  mark = journalLines().length;
  await leadsToPage(() => page.click('#syncOn'));
  await expectCalls(mark, ['GetSystemState', 'GetSyncState']);
});

test('while a slow switch of the sync folder is under way, "Sign out" and the other button send nothing', async () => {
  // In a tab of its own; the sync folder is on, and on again at the end.
  const tab = await context.newPage();
  const tabPosted = notePosts(tab);
  setRules('UpdateSyncSettings delay=8000\n');
  try {
    await leadsToPage(() => tab.goto(cgiUrl), tab);
    // Where a person clicks, found before the switch: the driver's own
    // clicks wait until the page's answer is in. "Sign out" shows while
    // the pointer is on the account menu.
    const centre = async (q) => {
      const b = await tab.locator(q).boundingBox();
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    await tab.hover('#account');
    const [account, signout, syncOn, syncOff] = [
      await centre('#account'), await centre('#signout'), await centre('#syncOn'), await centre('#syncOff')];
    // What the page shows once a click on "Sign out" has been handled,
    // reported by the page itself from a listener after its own (the driver
    // waits for the switch's answer before it looks into the page).
    const reports = [];
    tab.on('console', (m) => {
      if (m.text().startsWith('zuFiles-switch ')) reports.push(JSON.parse(m.text().slice('zuFiles-switch '.length)));
    });
    await tab.evaluate(() => {
      window.addEventListener('click', (event) => {
        if (!event.target.closest('#signout')) return;
        console.log(`zuFiles-switch ${JSON.stringify({
          signout: document.querySelector('#signout').getAttribute('aria-disabled'),
          status: document.querySelector('#actionStatus') !== null,
          busy: document.querySelector('#tandrelForm').getAttribute('aria-busy'),
          buttons: [...document.querySelectorAll('#tandrelForm button')].map((b) => b.disabled),
        })}`);
      }, true);
    });
    const mark = journalLines().length;
    await leadsToPage(async () => {
      await tab.mouse.click(...syncOff);
      await tab.mouse.move(...account);
      await tab.mouse.click(...signout);
      await tab.mouse.click(...syncOn);
    }, tab);
    // The daemon held the switch's answer for 8 s: "Sign out" was clicked
    // while it ran, and was inert; so was the other button, which no click
    // reached (a post of its own would show below).
    assert.deepEqual(reports, [{ signout: 'true', status: false, busy: 'true', buttons: [true, true] }]);
    assert.deepEqual(tabPosted.splice(0), [`page ${cgiUrl}`]);
    // The switch's own answer: the signed-in page, the sync folder off.
    assert.equal(tab.url(), cgiUrl);
    assert.equal(await tab.textContent('#account'), user);
    await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings']);
    assert.match(linesSince(mark)[1], /syncFolder=off/);
  } finally {
    setRules('');
  }
  const mark = journalLines().length;
  await leadsToPage(() => tab.click('#syncOn'), tab);
  await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings']);
  assert.match(linesSince(mark)[2], /syncFolder=on/);
  await tab.close();
  expectNoBadRequests();
});

test('a sign-out that gets no answer of the front end\'s: posted once, a message, "Sign out" works again', async () => {
  const texts = {
    MsgAnswerNotUnderstood: 'The NAS gave an answer that this page cannot read, so it is not known whether it did what you asked. Try again; if this keeps happening, start the zuFiles app on the NAS again.',
    MsgNoAnswer: 'No answer came back from the NAS: the connection could not be made, broke off, was stopped or stayed silent. So the NAS may or may not have done what you asked: open your zuFiles page again to see what it did. If the NAS cannot be reached, check that it is on and that you are connected to its network.',
  };
  // In a tab of its own, signed in all along.
  const tab = await context.newPage();
  const tabPosted = notePosts(tab);
  try {
    await leadsToPage(() => tab.goto(cgiUrl), tab);
    const mark = journalLines().length;
    for (const [what, answer, text] of otherAnswers) {
      await answerPosts(tab, answer);
      try {
        await tab.hover('#account');
        await tab.click('#signout');
        await tab.waitForFunction((t) => document.querySelector('#actionStatus')?.textContent === t, texts[text], { timeout: WAIT });
      } finally {
        await tab.unroute(cgiUrl);
      }
      assert.deepEqual(tabPosted.splice(0), [`background ${cgiUrl}`], what);
      assert.equal(tab.url(), cgiUrl, what);
      const box = await tab.evaluate(() => ({
        cls: document.querySelector('#actionStatus').className,
        role: document.querySelector('#actionStatus').getAttribute('role'),
        busy: document.querySelector('#signout').getAttribute('aria-busy'),
      }));
      assert.deepEqual(box, { cls: 'message error', role: 'alert', busy: 'false' }, what);
      assert.ok(await tab.isVisible('#actionStatus'), what);
    }
    assert.deepEqual(badRequests.splice(0), otherAnswersBad);
    // Nothing reached the front end.
    await expectCalls(mark, []);
  } finally {
    await tab.close();
  }
});

test('a slow sign-out says at once that it is under way; a second click, and the sync folder\'s buttons, send nothing more', async () => {
  // In a tab of its own, which signs in again at the end.
  const tab = await context.newPage();
  const tabPosted = notePosts(tab);
  setRules('UnlinkDevice delay=8000\n');
  try {
    await leadsToPage(() => tab.goto(cgiUrl), tab);
    const mark = journalLines().length;
    // What the page shows once each click has been handled, reported by the
    // page itself from a listener after its own.
    const reports = [];
    tab.on('console', (m) => {
      if (m.text().startsWith('zuFiles-signout ')) reports.push(JSON.parse(m.text().slice('zuFiles-signout '.length)));
    });
    await tab.evaluate(() => {
      window.addEventListener('click', () => {
        const box = document.querySelector('#actionStatus');
        console.log(`zuFiles-signout ${JSON.stringify({
          text: box && box.textContent,
          role: box && box.getAttribute('role'),
          shown: !!box && box.checkVisibility(),
          busy: document.querySelector('#signout').getAttribute('aria-busy'),
          sync: [...document.querySelectorAll('#tandrelForm button')].map((b) => b.disabled),
        })}`);
      }, true);
    });
    const asked = startPageAsked(tab);
    await tab.hover('#account');
    // Whether the sign-out still showed as under way after the clicks on the
    // sync folder's buttons (which a person clicks whether disabled or not).
    let stillUnderWay;
    await leadsToPage(async () => {
      await tab.click('#signout');
      await tab.click('#signout');
      await tab.click('#syncOn', { force: true });
      await tab.click('#syncOff', { force: true });
      stillUnderWay = await tab.evaluate(() => {
        const box = document.querySelector('#actionStatus');
        return box ? box.textContent : `no sign-out under way on ${document.location.pathname}`;
      }).catch((e) => `the page was left: ${e.message}`);
    }, tab);
    // The daemon held the answer for 8 s: all clicks came while it ran.
    // Only those on "Sign out" got through to the page: the sync folder's
    // buttons were disabled.
    assert.equal(stillUnderWay, 'Signing out…');
    const underWay = { text: 'Signing out…', role: 'status', shown: true, busy: 'true', sync: [true, true] };
    assert.deepEqual(reports, [underWay, underWay]);
    assert.deepEqual(tabPosted.splice(0), [`background ${cgiUrl}`]);
    // The sign-out's own answer: no switch of the sync folder took its place.
    assert.equal(await asked, 'signout');
    await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout']);
    assert.equal((await messageBox(tab)).text, 'You are signed out.');
  } finally {
    setRules('');
  }
  await tab.fill('#userName', user);
  await tab.fill('#password', password);
  await leadsToPage(() => tab.click('#signin'), tab);
  assert.equal(await tab.textContent('#account'), user);
  await tab.close();
  expectNoBadRequests();
});

test('sign-out from the account menu lands on the start page; Back asks for the page and posts nothing', async () => {
  posted.splice(0);
  const mark = journalLines().length;
  await page.click('#account');
  const asked = startPageAsked();
  await leadsToPage(() => page.click('#signout'));
  assert.equal(await asked, 'signout');
  assert.equal(page.url(), startUrl);
  assert.equal(await page.textContent('#message'), 'You are signed out.');
  await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout']);
  // Posted once, in the background: the answer never becomes a page of the
  // tab's history, whatever the browser would make of its script.
  assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`], 'the sign-out form is posted once, not as a page');
  // Back shows no signed-in page from the cache, and sends no form again:
  // it asks for the page, and nobody is signed in.
  const back = journalLines().length;
  const backAsked = startPageAsked();
  await leadsToPage(() => page.goBack({ waitUntil: 'commit' }));
  assert.equal(await backAsked, 'signout');
  assert.equal(page.url(), startUrl);
  assert.equal(await page.$('#account'), null);
  await expectCalls(back, ['GetSystemState']);
  assert.deepEqual(posted, []);
  await expectNoScriptRan();
  expectNoBadRequests();
});

test('a sign-out clicked before the page script has run leaves no posted form behind', async () => {
  await leadsToPage(() => page.goto(startUrl));
  await page.fill('#userName', user);
  await page.fill('#password', password);
  await leadsToPage(() => page.click('#signin'));
  assert.equal(await page.textContent('#account'), user);
  // The next page's script (scripts.js) is held back until the tab has
  // moved on: the page answering the switch of the sync folder is shown,
  // its account menu opens (on hover), but its script has not run.
  let release;
  const held = new Promise((r) => { release = r; });
  let hold = true;
  await page.route('**/zuFiles/js/scripts.js', async (route) => {
    if (hold) {
      hold = false;
      heldBack.add(route.request());
      await held;
    }
    await route.continue().catch(() => {});
  });
  try {
    const mark = journalLines().length;
    leaving += 1;
    const left = leaving;
    await page.evaluate((m) => { window.__e2eLeft = m; }, left);
    await page.click('#syncOff');
    await page.waitForFunction((m) => window.__e2eLeft !== m && window.jQuery !== undefined
      && document.querySelector('#signoutForm') !== null, left, { timeout: WAIT });
    assert.equal(await page.$('#tandrelForm'), null, 'the page script ran');
    await page.hover('#account');
    const asked = startPageAsked();
    posted.splice(0);
    await leadsToPage(() => page.click('#signout'));
    assert.equal(await asked, 'signout');
    await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings', 'GetSystemState', 'UnlinkDevice', 'Logout']);
    assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`], 'the sign-out form is posted once, not as a page');
    assert.equal(await page.textContent('#message'), 'You are signed out.');
  } finally {
    release();
    await page.unroute('**/zuFiles/js/scripts.js');
  }
});

test('Back through the whole visit asks for pages and never posts a form again', async (t) => {
  // Every entry of the tab's history is a page to ask for: the sign-ins,
  // the failed ones, the switches of the sync folder and the sign-outs left
  // none that holds a posted form. A form posted again would show in the
  // daemon's journal; an entry whose answer the browser was not allowed to
  // keep (no-store), which it cannot show without posting again, fails Back
  // with net::ERR_CACHE_MISS.
  // Where Back leads to the signed-in page's address, the front end answers
  // (nobody is signed in) with its script that moves on to the start page;
  // the browser now and then keeps that answer as an entry of its own, so
  // a Back may end where it started (a page to ask for, not a form).
  const cdp = await context.newCDPSession(page);
  const history = async () => cdp.send('Page.getNavigationHistory');
  let h = await history();
  t.diagnostic(`history: ${h.entries.map((e) => e.url.replace(origin, '')).join(' ')}`);
  const steps = h.currentIndex;
  const back = journalLines().length;
  let pages = 0;
  posted.splice(0);
  try {
    for (let i = 0; i < 3 * steps && h.currentIndex > 0 && h.entries[h.currentIndex - 1].url.startsWith(origin); i += 1) {
      const from = h.currentIndex;
      const entry = h.entries[from - 1].url;
      if (entry === cgiUrl) pages += 1;
      await leadsToPage(() => page.goBack({ waitUntil: 'commit' }));
      h = await history();
      assert.ok(h.currentIndex === from - 1 || (h.currentIndex === from && entry === cgiUrl),
        `Back to ${entry}: from ${from} to ${h.currentIndex}`);
      assert.deepEqual(posted, [], `Back to ${entry} posted a form`);
      assert.equal(page.url(), startUrl, `Back to ${entry}`);
      assert.equal(await page.$('#account'), null, `Back to ${entry} shows a signed-in page`);
    }
  } finally {
    await cdp.detach();
  }
  assert.ok(h.currentIndex <= 1, `Back went from ${steps} to ${h.currentIndex}`);
  // Signed-in pages of the visit were among them (the browser makes one
  // entry of a page asked for again at the same address).
  assert.ok(pages > 0, 'no entry of the signed-in page');
  t.diagnostic(`${steps} entries back, ${pages} of them the signed-in page's`);
  assert.deepEqual([...new Set(callsSince(back))].filter((c) => c !== 'GetSystemState'), [],
    'Back sent more than page requests');
  // Nobody is signed in now: the page request goes back to the start page.
  const asked = startPageAsked();
  await leadsToPage(() => page.goto(cgiUrl));
  assert.equal(await asked, 'signout');
  assert.equal(await page.textContent('#message'), 'You are signed out.');
  await expectNoScriptRan();
  expectNoBadRequests();
});

test('Back after a sign-in, or after a sign-out, shows the start page without the password; it signs in again', async (t) => {
  // A person's walks, each in a tab of its own: sign in, then Back; sign in,
  // sign out, then Back up to three times. The form sent in the background,
  // and posted as a page by a browser that cannot send it in the background.
  // The tab's pages note how each was shown: anew, or restored from the
  // browser's page cache as it was left (its fields as they were then).
  // Nobody is signed in before and after.
  const shownFromCache = [];
  for (const [way, noFetch] of [['background', false], ['page', true]]) {
    for (const signOutFirst of [false, true]) {
      const walk = `${way}: sign in${signOutFirst ? ', sign out' : ''}, then Back`;
      const tab = await context.newPage();
      const cdp = await context.newCDPSession(tab);
      try {
        await tab.addInitScript((off) => {
          if (off) window.fetch = undefined;
          // Before the page's own listeners: the fields as the page was shown.
          window.addEventListener('pageshow', (event) => {
            const field = document.querySelector('#password');
            window.__e2eShown = { persisted: event.persisted, password: field && field.value };
          });
        }, noFetch);
        const signIn = async (step) => {
          await tab.fill('#userName', user);
          await tab.fill('#password', password);
          const mark = journalLines().length;
          await leadsToPage(() => tab.click('#signin'), tab);
          assert.equal(tab.url(), cgiUrl, `${walk}, ${step}`);
          assert.equal(await tab.textContent('#account'), user, `${walk}, ${step}`);
          assert.equal(callsSince(mark)[0], 'Login', `${walk}, ${step}`);
        };
        const signOut = (step) => signOutFrom(tab, `${walk}, ${step}`);
        await leadsToPage(() => tab.goto(startUrl), tab);
        await signIn('sign-in');
        if (signOutFirst) await signOut('sign-out');
        const backs = signOutFirst ? 3 : 1;
        for (let i = 1; i <= backs; i += 1) {
          // The tab's history begins with its blank page: no Back to it.
          const h = await cdp.send('Page.getNavigationHistory');
          if (h.currentIndex === 0 || !h.entries[h.currentIndex - 1].url.startsWith(origin)) break;
          await leadsToPage(() => tab.goBack({ waitUntil: 'commit' }), tab);
          const step = `${walk}, Back ${i}`;
          assert.equal(tab.url(), startUrl, step);
          const shown = await tab.evaluate(() => window.__e2eShown);
          if (shown.persisted) shownFromCache.push(step);
          t.diagnostic(`${step}: ${shown.persisted ? 'from the page cache' : 'loaded anew'}`);
          // Empty as the page was left (a page from the cache is shown as
          // it was then, before its scripts run again), and as it is now.
          assert.deepEqual([shown.persisted ? shown.password : '', await tab.inputValue('#password')], ['', ''],
            `${step}: the password is still in its field`);
        }
        // The page Back led to signs in, and out, as before. (Each sign-in
        // of the walk that shows the signed-in page sent the password typed:
        // the daemon takes no other.)
        await signIn('signed in again');
        await signOut('signed out again');
      } finally {
        await cdp.detach().catch(() => {});
        await tab.close();
      }
    }
  }
  // Without a page restored from the page cache these walks would show
  // nothing: a page loaded anew never holds a typed password.
  assert.ok(shownFromCache.length > 0, 'no page came from the page cache');
  expectNoBadRequests();
});

// The browser's Stop for tab `p`, as the Stop button and Esc give it: the
// page's loads and requests under way end unanswered.
async function stopLoading(p) {
  const cdp = await context.newCDPSession(p);
  try {
    await cdp.send('Page.stopLoading');
  } finally {
    await cdp.detach().catch(() => {});
  }
}

// The sign-in's calls when the sync folder is on already.
const signInCalls = ['Login', 'LinkDevice', 'RegisterStorageNode', 'UpdateStorageNode', 'GetSyncState'];

test('a sign-in stopped after the form went out says that no answer came, the form is free, and the next page view shows what the NAS did', async () => {
  // Nobody is signed in, the sync folder is on. The daemon holds the
  // Login's answer a while; the person stops the page (Stop, Esc) once the
  // NAS has the sign-in. Sent in the background, and posted as a page by a
  // browser that cannot send it in the background. In English, as chosen
  // before.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  for (const [way, noFetch] of [['background', false], ['page', true]]) {
    const tab = await context.newPage();
    const tabPosted = notePosts(tab);
    setRules('Login delay=3000\n');
    try {
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await leadsToPage(() => tab.goto(startUrl), tab);
      await tab.fill('#userName', user);
      await tab.fill('#password', password);
      const mark = journalLines().length;
      // The driver does not wait for the page that the click may bring.
      await tab.click('#signin', { noWaitAfter: true });
      const deadline = Date.now() + WAIT;
      while (!callsSince(mark).includes('Login') && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 20));
      }
      setRules('');
      assert.deepEqual(callsSince(mark), ['Login'], `${way}: the NAS has the sign-in, and its answer is held`);
      await stopLoading(tab);
      await tab.waitForFunction(() => document.querySelector('#message').classList.contains('error'), null, { timeout: WAIT });
      // Nothing tells whether the NAS did it: the page says so, and that the
      // next page view shows it. The form is free, the password gone.
      const box = await messageBox(tab);
      assert.deepEqual([box.text, box.role], [await tab.evaluate(() => window.MsgNoAnswer), 'alert'], way);
      assert.match(box.text, /^No answer came back from the NAS/, way);
      assert.deepEqual(await signInForm(tab), freeForm, way);
      assert.equal(tab.url(), startUrl, way);
      assert.deepEqual(tabPosted.splice(0), [`${way} ${cgiUrl}`], way);
      // It did: the request had reached it, and the web server lets it end.
      await expectCalls(mark, signInCalls);
      const opened = journalLines().length;
      await leadsToPage(() => tab.click('#openPage'), tab);
      assert.equal(tab.url(), cgiUrl, way);
      assert.equal(await tab.textContent('#account'), user, way);
      await expectCalls(opened, ['GetSystemState']);
      // Signed out again.
      await signOutFrom(tab, way);
    } finally {
      setRules('');
      await tab.close();
    }
    // The request stopped in the background fails in the browser, as it
    // should; one posted as a page is a navigation the Stop ended.
    assert.deepEqual(badRequests.splice(0), noFetch ? [] : [`POST ${cgiUrl}: net::ERR_ABORTED`], way);
  }
});

// A clock of the tab's own for its long timers (10 s and more: the pages'
// wait for an answer that never comes): they run when the test moves that
// clock on, instead of after a wait of that length. The test moves it from
// another tab of the site, through a broadcast channel, and the tab answers
// with what it then shows of the action under way, as a console message:
// the driver cannot reach into a page while a navigation of it is under
// way, as one is for a form posted as a page.
function longTimersHeld() {
  const realSet = window.setTimeout.bind(window);
  const realClear = window.clearTimeout.bind(window);
  const held = new Map();
  let now = 0;
  let next = 1e9;
  window.setTimeout = (fn, ms, ...args) => {
    if (!(ms >= 10000)) return realSet(fn, ms, ...args);
    next += 1;
    held.set(next, { at: now + ms, run: () => fn(...args) });
    return next;
  };
  window.clearTimeout = (id) => (held.delete(id) ? undefined : realClear(id));
  const shown = () => {
    const q = (sel) => document.querySelector(sel);
    const start = q('#signinForm') !== null;
    const box = start ? q('#message') : q('#actionStatus');
    return {
      busy: start ? q('#signin').disabled : zuFilesPageAction !== null,
      box: box && !box.hidden ? [box.textContent, box.getAttribute('role'), box.className] : null,
      form: start ? {
        button: q('#signin').disabled,
        readOnly: [...document.querySelectorAll('#signinForm input')].some((i) => i.readOnly),
        busy: q('#signinForm').getAttribute('aria-busy'),
        password: q('#password').value,
      } : {
        sync: [...document.querySelectorAll('#tandrelForm button')].map((b) => b.disabled),
        syncBusy: q('#tandrelForm').getAttribute('aria-busy'),
        signout: [q('#signout').getAttribute('aria-busy'), q('#signout').getAttribute('aria-disabled')],
        fields: [...new FormData(q('#tandrelForm')).keys()],
      },
      noAnswer: window.MsgNoAnswer,
      path: window.location.pathname,
    };
  };
  new BroadcastChannel('e2e-clock').onmessage = (event) => {
    now += event.data;
    for (const [id, t] of [...held].sort((x, y) => x[1].at - y[1].at)) {
      if (t.at <= now && held.delete(id)) t.run();
    }
    console.log(`e2e-shown ${JSON.stringify(shown())}`);
  };
}
// Moves the clock of `tab` on by `ms` from the tab `from` (of the same site);
// what `tab` shows then.
async function clockMovedOn(tab, from, ms) {
  const answer = tab.waitForEvent('console', { predicate: (m) => m.text().startsWith('e2e-shown '), timeout: WAIT });
  await from.evaluate((n) => new BroadcastChannel('e2e-clock').postMessage(n), ms);
  return JSON.parse((await answer).text().slice('e2e-shown '.length));
}

test('a form whose answer never comes is free again, saying so, once the longest time a request takes has passed', async () => {
  // The test holds each post back, unanswered, as a connection that stays
  // silent would; the tab's clock is moved on in place of the wait
  // (longTimersHeld), from a start page in a tab of its own. Until then the
  // request may still be answered, and the page waits for it. In English,
  // as chosen before.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  const from = await context.newPage();
  await leadsToPage(() => from.goto(startUrl), from);
  const longest = 45000;
  const cases = [
    ['sign-in, background', false, 'start'],
    ['sign-in, page', true, 'start'],
    ['switch of the sync folder', false, 'sync'],
    ['sign-out, background', false, 'signout'],
    ['sign-out, page', true, 'signout'],
  ];
  const free = {
    start: freeForm,
    sync: { sync: [false, false], syncBusy: 'false', signout: [null, 'false'], fields: ['tandrel'] },
    signout: { sync: [false, false], syncBusy: null, signout: ['false', null], fields: ['tandrel'] },
  };
  for (const [what, noFetch, action] of cases) {
    const tab = await context.newPage();
    const held = [];
    try {
      await tab.addInitScript(longTimersHeld);
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await leadsToPage(() => tab.goto(action === 'start' ? startUrl : cgiUrl), tab);
      if (action !== 'start') {
        // Signed in first.
        if (tab.url() !== cgiUrl) {
          await tab.fill('#userName', user);
          await tab.fill('#password', password);
          await leadsToPage(() => tab.click('#signin'), tab);
        }
        assert.equal(await tab.textContent('#account'), user, what);
      }
      await tab.route(cgiUrl, (r) => {
        if (r.request().method() !== 'POST') return r.continue();
        heldBack.add(r.request());
        held.push(r);
        return undefined;
      });
      // The driver does not wait for the page that the click may bring.
      if (action === 'start') {
        await tab.fill('#userName', user);
        await tab.fill('#password', password);
        await tab.click('#signin', { noWaitAfter: true });
      } else if (action === 'sync') {
        await tab.click('#syncOff', { noWaitAfter: true });
      } else {
        await tab.hover('#account');
        await tab.click('#signout', { noWaitAfter: true });
      }
      const deadline = Date.now() + WAIT;
      while (held.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      assert.equal(held.length, 1, `${what}: the post is held`);
      let state = await clockMovedOn(tab, from, longest - 1000);
      assert.equal(state.busy, true, `${what}: given up before the longest time a request takes`);
      state = await clockMovedOn(tab, from, 1000);
      assert.deepEqual(state, {
        busy: false,
        box: [state.noAnswer, 'alert', 'message error'],
        form: free[action],
        noAnswer: state.noAnswer,
        path: new URL(action === 'start' ? startUrl : cgiUrl).pathname,
      }, what);
      assert.match(state.noAnswer, /^No answer came back from the NAS/, what);
    } finally {
      for (const r of held) await r.abort('aborted').catch(() => {});
      await tab.close();
    }
  }
  // Nobody signed in at the end: the held sign-outs never reached the NAS.
  try {
    await leadsToPage(() => from.goto(cgiUrl), from);
    await signOutFrom(from);
  } finally {
    await from.close();
  }
  expectNoBadRequests();
});

test('the NAS opened by its name written in full (a trailing dot): the owner signs in, switches the sync folder and signs out', async () => {
  // Over plain HTTP to such a name the browser sends no Sec-Fetch-Site:
  // the front end compares the Origin (which keeps the dot) with the Host.
  const dotted = `http://${dottedHost}:${new URL(origin).port}`;
  const tab = await context.newPage();
  const sent = [];
  tab.on('request', (r) => {
    if (r.method() === 'POST') {
      sent.push(r.allHeaders().then((h) => [h.origin, h['sec-fetch-site']]));
    }
  });
  try {
    await leadsToPage(() => tab.goto(`${dotted}/zuFiles/index.html`), tab);
    await tab.fill('#userName', user);
    await tab.fill('#password', password);
    let mark = journalLines().length;
    await leadsToPage(() => tab.click('#signin'), tab);
    assert.equal(tab.url(), `${dotted}/cgi-bin/zuFiles.cgi`);
    assert.equal(await tab.textContent('#account'), user);
    await expectCalls(mark, [...signInCalls, 'GetSystemState']);
    for (const [button, calls] of [['#syncOff', ['GetSystemState', 'UpdateSyncSettings']],
      ['#syncOn', ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings']]]) {
      mark = journalLines().length;
      await leadsToPage(() => tab.click(button), tab);
      assert.equal(await tab.textContent('#account'), user, button);
      await expectCalls(mark, calls);
    }
    mark = journalLines().length;
    await signOutFrom(tab, 'signed out', `${dotted}/zuFiles/index.html`);
    await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout']);
  } finally {
    await tab.close();
  }
  assert.deepEqual(await Promise.all(sent), Array(4).fill([dotted, undefined]));
  expectNoBadRequests();
});
