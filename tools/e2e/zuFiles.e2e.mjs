// Browser test of the zuFiles demo: a person's visit, step by step, in
// Debian's headless chromium driven by playwright-core. run_e2e.sh starts
// the demo and passes its settings (demo.mjs). The steps share one browser
// and build on each other, in file order.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import vm from 'node:vm';
import {
  startUrl, origin, cgiUrl, user, password, WAIT,
  setRules, journalLines, callsSince, linesSince, waitUntil, within, expectCalls, webServer,
  readyHeld, readyHeldMs, readyHeldEverywhereMs,
} from './demo.mjs';

const require = createRequire(path.join(process.env.E2E_WORK, 'package.json'));
const { chromium } = require('playwright-core');

const shots = process.env.E2E_SHOTS;
const langDir = process.env.E2E_LANG_DIR;
// The NAS by a name written in full, with the root's trailing dot: the
// browser resolves it to the demo's address (see the launch below).
const dottedHost = 'nas.example.';
// Another site by a name of its own, over plain HTTP (see the launch below).
const otherHost = 'other.example';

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
// that step, which has checked what it needed: it counts against no other,
// and is printed with the step that made it.
const badRequests = [];
// The step under way (counted by beforeEach), its name, and the step of
// each request.
let step = 0;
const stepNames = [];
const stepOf = new WeakMap();
beforeEach((t) => {
  step += 1;
  stepNames[step] = t.name;
});
// Requests that the test itself holds back until their page is left.
const heldBack = new Set();
function watchRequests(ctx) {
  ctx.on('request', (r) => stepOf.set(r, step));
  const bad = (r, what) => {
    const made = stepOf.has(r) ? stepOf.get(r) : step;
    if (made !== step) {
      console.log(`# late: ${r.method()} ${r.url()}: ${what}, made by step ${made} (${stepNames[made]})`);
      return;
    }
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

// Waits until the page of tab `p` has settled: its ready handlers have run
// (they show the start page's message, or start its check after a
// sign-out), and no action is under way there (the check has ended).
function settled(p) {
  return p.waitForFunction(() => window.zuFilesReady === true && zuFilesAction === null, null, { timeout: WAIT });
}
// What the start page's message box shows, once the page has settled.
async function settledMessage(p = page) {
  await settled(p);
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

// What the pages of tab `p` report, from listeners of their own that the
// test adds, as console messages "TAG JSON": all of them in a list, or the
// next one.
function pageReports(p, tag) {
  const list = [];
  p.on('console', (m) => {
    if (m.text().startsWith(`${tag} `)) list.push(JSON.parse(m.text().slice(tag.length + 1)));
  });
  return list;
}
// Where a person clicks on element `q` of tab `p`: the point, found before
// an action whose navigation the driver's own clicks would wait for.
async function centreOf(p, q) {
  const b = await p.locator(q).boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}
function nextReport(p, tag) {
  return p.waitForEvent('console', { predicate: (m) => m.text().startsWith(`${tag} `), timeout: WAIT })
    .then((m) => JSON.parse(m.text().slice(tag.length + 1)));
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
// same address). The page script, last on both pages, marks the end of the
// page's ready handlers (zuFilesReady), which the front end's answers that
// only move on to the start page never do; every document of the test sets
// __e2eReady in a task queued at its load event, which may come before or
// after that mark.
// (Marked before an action whose navigation holds the driver up, the page
// of tab `p` is left later: `arrived` waits for the new one. The driver
// cannot mark a page whose own navigation is still under way.)
let leaving = 0;
async function markLeaving(p = page) {
  leaving += 1;
  const mark = leaving;
  await within(`the page of ${p.url()} to be marked (a navigation of it under way?)`,
    p.evaluate((m) => { window.__e2eLeft = m; }, mark));
  return {
    mark,
    arrived: () => p.waitForFunction((m) => window.__e2eLeft !== m && window.__e2eReady === true
      && window.zuFilesReady === true, mark, { timeout: WAIT })
      .catch(async (e) => {
        // What the tab shows instead, for the report.
        const shown = await p.evaluate(() => [...document.querySelectorAll('#message, #actionStatus')]
          .map((b) => b.textContent).join(' | ')).catch(() => '(not to be read)');
        throw new Error(`no new page in the tab: ${p.url()} shows "${shown}": ${e.message}`);
      }),
  };
}
async function leadsToPage(action, p = page) {
  const left = await markLeaving(p);
  await action();
  await left.arrived();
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
// with ret=signout, which checks that the NAS is signed out and says so.
async function signOutFrom(p, label = '', start = startUrl) {
  await p.hover('#account');
  const asked = startPageAsked(p, start);
  await leadsToPage(() => p.click('#signout'), p);
  assert.equal(await asked, 'signout', label);
  assert.equal(p.url(), start, label);
  const box = await settledMessage(p);
  assert.deepEqual([box.text, box.role], [await p.evaluate(() => window.MsgSignedOut), 'status'], label);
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

// The front end's answer that sends the browser to the start page with
// `ret`.
const startPageScript = (ret) => `<script>document.location.href="/zuFiles/index.html?ret=${ret}";</script>`;
// Answers in place of the front end's to a form sent in the background,
// and the language text each should bring: an empty page (as a refused form
// got once), an error of the web server (whose body reads like an answer),
// no connection at all.
const otherAnswers = [
  ['an empty answer', (r) => r.fulfill({ status: 200, contentType: 'text/html', body: '' }), 'MsgAnswerNotUnderstood'],
  ['a server error', (r) => r.fulfill({ status: 502, contentType: 'text/html', body: startPageScript('signout') }), 'MsgAnswerNotUnderstood'],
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
      `--host-resolver-rules=MAP ${dottedHost} 127.0.0.1, MAP ${otherHost} 127.0.0.1`],
    locale: 'de-DE',
    viewport: { width: 1100, height: 820 },
    // A person's browser keeps pages it leaves for Back and Forward: so does
    // this one (the driver turns that off unless told otherwise).
    ignoreDefaultArgs: ['--disable-back-forward-cache'],
  });
  context.setDefaultTimeout(WAIT);
  await context.addInitScript(readyScript);
  await context.addInitScript(readyHeld, { ms: readyHeldEverywhereMs });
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

test('the French texts have a no-break space before ":", ";", "?" and "!", and no other space there', async () => {
  const texts = {};
  vm.runInNewContext(fs.readFileSync(path.join(langDir, 'zuFiles-fr.js'), 'utf8'), texts);
  const signs = Object.entries(texts).filter(([, t]) => /[:;?!]/.test(t));
  assert.ok(signs.length > 10, `${signs.length} texts with such a sign`);
  for (const [name, text] of signs) {
    assert.doesNotMatch(text, /(^|[^\u00a0])[:;?!]/, name);
    assert.doesNotMatch(text, /\s\u00a0|\u00a0\s/, name);
  }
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
  // The form's own faults: incomplete, sent from another site, too long;
  // a NAS still busy with an earlier action, for a form and for the page.
  // They name no code.
  const formRets = ['301', '403', '409', '413', '503'];
  const rets = ['signout', ...formRets, ...codes];
  const byLang = {};
  for (const lang of ['en', 'de', 'fr']) {
    await context.addCookies([{ name: 'zuFilesLang', value: lang, url: origin }]);
    const texts = {};
    for (const ret of rets) {
      await leadsToPage(() => tab.goto(`${startUrl}?ret=${ret}`), tab);
      const box = await settledMessage(tab);
      assert.equal(box.hidden, false, `${lang} ret=${ret}`);
      assert.equal(await tab.evaluate(() => document.documentElement.lang), lang);
      const error = ret !== 'signout';
      assert.ok(box.cls.includes(error ? 'error' : 'info'), `${lang} ret=${ret}: ${box.cls}`);
      assert.equal(box.role, error ? 'alert' : 'status', `${lang} ret=${ret}`);
      if (codes.includes(ret)) {
        assert.match(box.text, new RegExp(`\\(\\S+ ${ret}\\)`), `${lang} ret=${ret}: ${box.text}`);
      } else {
        assert.doesNotMatch(box.text, /\d/, `${lang} ret=${ret}: ${box.text}`);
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
  assert.equal(byLang.de.signout, 'Als das NAS soeben abgefragt wurde, war es bei keinem Konto angemeldet, oder sein Cloud-Dienst gab keine verwertbare Antwort. Melden Sie sich an, um Ihre zuFiles-Seite zu öffnen. Falls Sie damit gerechnet haben, angemeldet zu sein, öffnen Sie Ihre zuFiles-Seite in einer Minute erneut.');
  await context.clearCookies();

  // Anything else shows no message.
  for (const ret of ['<img src=x onerror=window.__xss=3>', null]) {
    await leadsToPage(() => tab.goto(ret === null ? startUrl : `${startUrl}?ret=${encodeURIComponent(ret)}`), tab);
    assert.equal((await settledMessage(tab)).hidden, true, `ret=${ret}`);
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
  assert.equal((await settledMessage()).text, 'Kontoname oder Passwort ist falsch (Fehler -14101). Prüfen Sie beides und versuchen Sie es erneut.');
  await expectCalls(mark, ['Login']);
  assert.ok(linesSince(mark)[0].includes(`appStatus=${ret}`), linesSince(mark)[0]);
  // The message answers this sign-in only: out of the address, so a reload
  // shows the plain start page.
  assert.equal(page.url(), startUrl);
  await leadsToPage(() => page.reload());
  assert.equal((await settledMessage()).hidden, true);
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
      const whileSent = pageReports(tab, 'zuFiles-kept');
      await leadsToPage(() => tab.goto(startUrl), tab);
      await tab.fill('#userName', user);
      await tab.fill('#password', `${password}-wrong`);
      const asked = startPageAsked(tab);
      await leadsToPage(() => tab.click('#signin'), tab);
      assert.equal(await asked, '-14101', way);
      assert.deepEqual(tabPosted.splice(0), [`${way} ${cgiUrl}`], way);
      const box = await settledMessage(tab);
      assert.deepEqual([box.role, /-14101/.test(box.text)], ['alert', true], way);
      const form = await tab.evaluate(() => ({
        name: document.querySelector('#userName').value,
        password: document.querySelector('#password').value,
        focused: document.activeElement && document.activeElement.id,
      }));
      assert.deepEqual(form, { name: user, password: '', focused: 'password' }, way);
      await expectNoScriptRan(tab);
      assert.equal(whileSent.length, 1, `${way}: reports of the form sent`);
      const kept = [JSON.stringify(whileSent[0]), await tab.evaluate(() => window.__e2eKept()),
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
    const box = await settledMessage();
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

test('a sign-in that gets no answer of the front end\'s: posted once, a message at once, the form free again', async () => {
  const texts = {
    MsgAnswerNotUnderstood: 'Das NAS hat eine Antwort gegeben, die diese Seite nicht lesen kann; daher ist unklar, ob es Ihren Auftrag ausgeführt hat. Versuchen Sie es erneut. Tritt das wieder auf, starten Sie die zuFiles-App auf dem NAS neu.',
    MsgNoAnswer: 'Vom NAS ist keine Antwort eingegangen: Die Verbindung kam nicht zustande oder brach ab, das Laden der Seite wurde abgebrochen, oder das NAS hat nicht geantwortet. Ob das NAS Ihren Auftrag ausgeführt hat, ist daher offen; möglicherweise führt es ihn noch aus. Um zu sehen, was es getan hat: Öffnen Sie Ihre zuFiles-Seite erneut und, sobald sich eine Seite geöffnet hat, noch einmal; diese zweite Seite zeigt es. Ist das NAS nicht erreichbar, prüfen Sie, ob es eingeschaltet ist und ob Sie mit seinem Netzwerk verbunden sind.',
  };
  // In a tab of its own whose long timers never run (longTimersHeld): the
  // page must say so at once, not once it gives up.
  const tab = await context.newPage();
  const tabPosted = notePosts(tab);
  try {
    await tab.addInitScript(longTimersHeld);
    await leadsToPage(() => tab.goto(startUrl), tab);
    for (const [what, answer, text] of otherAnswers) {
      await tab.fill('#userName', user);
      await tab.fill('#password', password);
      await answerPosts(tab, answer);
      try {
        await tab.click('#signin');
        await tab.waitForFunction(() => document.querySelector('#message')?.classList.contains('error'), null, { timeout: WAIT });
      } finally {
        await tab.unroute(cgiUrl);
      }
      assert.deepEqual(tabPosted.splice(0), [`background ${cgiUrl}`], what);
      assert.equal(tab.url(), startUrl, what);
      const box = await settledMessage(tab);
      assert.deepEqual([box.text, box.role], [texts[text], 'alert'], what);
      // Free again, the password to be typed again: the request that took it
      // is over.
      assert.deepEqual(await signInForm(tab), freeForm, what);
    }
    assert.deepEqual(badRequests.splice(0), otherAnswersBad);
    // The form sends again, and the front end's answer is shown.
    await tab.fill('#password', `${password}-wrong`);
    const asked = startPageAsked(tab);
    await leadsToPage(() => tab.click('#signin'), tab);
    assert.equal(await asked, '-14101');
  } finally {
    await tab.close();
  }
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
    const box = await settledMessage();
    assert.equal(box.text, 'Die Anmeldung wurde nicht abgeschlossen (Fehler -14200): Der Cloud-Dienst hat die Anmeldung, die Verknüpfung dieses NAS mit Ihrem Konto, seine Registrierung als Speichergerät oder das Einschalten des Fernzugriffs auf seine Dateien abgelehnt. Das NAS kann trotzdem angemeldet sein. Versuchen Sie es später erneut.');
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
  const busyReport = nextReport(page, 'zuFiles-busy');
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
  assert.deepEqual(await busyReport, { text: 'Anmeldung läuft … Das dauert meist einige Sekunden, bei einem langsamen NAS länger.', role: 'status', button: true });
  assert.equal((await answer).headers()['cache-control'], 'no-store');
  assert.equal(await page.textContent('#account'), user);
  assert.equal(await page.$$eval('#account *', (e) => e.length), 0, 'markup of the name became elements');
  await expectNoScriptRan();
  // The page is asked for once the sign-in has answered.
  await expectCalls(mark, ['Login', 'LinkDevice', 'RegisterStorageNode', 'UpdateStorageNode',
    'GetSyncState', 'GetSystemState', 'UpdateSyncSettings', 'GetSystemState']);
  const journal = journalLines().join('\n');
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
    assert.equal((await settledMessage(other)).text, 'Sie sind abgemeldet.');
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
  const box = await settledMessage();
  assert.equal(box.text, 'Als das NAS soeben abgefragt wurde, war es bei keinem Konto angemeldet, oder sein Cloud-Dienst gab keine verwertbare Antwort. Melden Sie sich an, um Ihre zuFiles-Seite zu öffnen. Falls Sie damit gerechnet haben, angemeldet zu sein, öffnen Sie Ihre zuFiles-Seite in einer Minute erneut.');
  assert.deepEqual(dialogs, []);
});

test('signed in again after a wrong password; Back and Reload show the start page without the old message', async () => {
  await leadsToPage(() => page.goto(startUrl));
  await page.fill('#userName', user);
  await page.fill('#password', `${password}-wrong`);
  const asked = startPageAsked();
  await leadsToPage(() => page.click('#signin'));
  assert.equal(await asked, '-14101');
  assert.equal((await settledMessage()).role, 'alert');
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
  assert.equal((await settledMessage()).hidden, true, `after Back: ${JSON.stringify(await settledMessage())}`);
  assert.equal(await page.$eval('#signin', (b) => b.disabled), false);
  await leadsToPage(() => page.reload());
  assert.equal((await settledMessage()).hidden, true, `after Reload: ${JSON.stringify(await settledMessage())}`);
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
    await phone.addInitScript(readyHeld, { ms: readyHeldEverywhereMs });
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
// The NAS's address for these pages is `nas`: by default the one the test
// opens it at.
function attackPage(pathname, nas = origin) {
  const value = (v) => v.replace(/[&"<>]/g, (c) => `&#${c.charCodeAt(0)};`);
  const counted = 'onload="window.__loads = (window.__loads || 0) + 1"';
  const cgi = `${nas}/cgi-bin/zuFiles.cgi`;
  if (pathname === '/framed.html') {
    return `<!DOCTYPE html><html><body><iframe id="app" src="${cgi}" ${counted}></iframe><iframe id="start" src="${nas}/zuFiles/index.html" ${counted}></iframe></body></html>`;
  }
  return `<!DOCTYPE html><html><body><iframe name="sink" hidden ${counted}></iframe>
<form id="signout" method="POST" action="${cgi}" target="sink"><input type="hidden" name="signout" value="true"></form>
<form id="signin" method="POST" action="${cgi}" target="sink"><input type="hidden" name="userName" value="${value(user)}"><input type="hidden" name="password" value="${value(password)}"></form>
<form id="switch" method="POST" action="${cgi}" target="sink" enctype="text/plain"><input type="hidden" name="tandrel" value="x&amp;disable=off"></form>
</body></html>`;
}
// Serves those pages on a port of its own of 127.0.0.1, for the NAS at
// `nas`; resolves to the server once it listens.
async function attackServer(nas) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(attackPage(new URL(req.url, 'http://x').pathname, nas));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}
// Has each of the app's forms posted from the page of another site in tab
// `p` (each post ends when the hidden frame loads: the refusal, or the
// browser's error page where it keeps the refusal out of that site's
// frame), and checks that the daemon got no call.
async function postEachFormFrom(p) {
  const mark = journalLines().length;
  for (const form of ['signout', 'signin', 'switch']) {
    const before = await p.evaluate(() => window.__loads || 0);
    await p.evaluate((id) => document.getElementById(id).submit(), form);
    await p.waitForFunction((n) => window.__loads > n, before, { timeout: WAIT });
    // The front end has ended its request once its answer is in, so the
    // journal is complete by then.
    await expectCalls(mark, []);
  }
}

test('a page of another site can neither sign the NAS out or in, nor switch its sync folder, nor frame its pages', async () => {
  const server = await attackServer(origin);
  const port = server.address().port;
  const others = [['another site', `http://localhost:${port}`, 'cross-site'],
    ['another port of the NAS', `http://127.0.0.1:${port}`, 'same-site']];
  const tab = await context.newPage();
  try {
    for (const [what, other, site] of others) {
      await tab.goto(`${other}/`);
      await postEachFormFrom(tab);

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

test('the sync folder switches off and on, sent in the background; a failure to switch it off is shown on the page', async () => {
  // A submit that names no button (as a script may make one) starts
  // nothing: without "enable" the front end would switch the folder off.
  assert.equal(await page.evaluate(() => {
    document.querySelector('#tandrelForm').requestSubmit();
    return zuFilesAction;
  }), null);
  // Each switch is sent once, in the background; the signed-in page is
  // then asked for anew, in its own place in the history.
  posted.splice(0);
  let mark = journalLines().length;
  await leadsToPage(() => page.click('#syncOff'));
  assert.equal(await page.textContent('#account'), user);
  await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings', 'GetSystemState']);
  let call = linesSince(mark)[1];
  assert.match(call, /enable_sync_feature: false/);
  assert.match(call, /remove_sync_history: true/);
  assert.match(call, /syncFolder=off/);
  assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`]);

  mark = journalLines().length;
  await leadsToPage(() => page.click('#syncOn'));
  await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings', 'GetSystemState']);
  call = linesSince(mark)[2];
  assert.match(call, /enable_sync_feature: true set_sync_feature_path: "\/shares\/Public\/raZuv" is_archive_storage: true/);
  assert.match(call, /syncFolder=on/);

  // Already on: "enable" sends no change.
  mark = journalLines().length;
  await leadsToPage(() => page.click('#syncOn'));
  await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'GetSystemState']);

  // The daemon fails to switch it off: the front end's text of the failure
  // is shown on this page, which is free again; nothing else is asked for.
  setRules('UpdateSyncSettings appStatus=-5 times=1\n');
  try {
    mark = journalLines().length;
    await page.click('#syncOff');
    await page.waitForFunction(() => document.querySelector('#actionStatus')?.getAttribute('role') === 'alert', null, { timeout: WAIT });
    await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings']);
    const shown = await page.evaluate(() => ({
      text: document.querySelector('#actionStatus').textContent,
      buttons: [...document.querySelectorAll('#tandrelForm button')].map((b) => b.disabled),
      fields: [...new FormData(document.querySelector('#tandrelForm')).keys()],
    }));
    assert.match(shown.text, /^The NAS did not confirm that it switched the sync folder off \(HSDIUpdateSyncSettings:-5 trying to set_enable_sync_feature\(false\) for Tandrel, userId=\d+, err=0\), so it may still be on\. Switch it off again\.$/);
    assert.deepEqual([shown.buttons, shown.fields], [[false, false], ['tandrel']]);
  } finally {
    setRules('');
  }
  // Switched off now, and on again.
  mark = journalLines().length;
  await leadsToPage(() => page.click('#syncOff'));
  await leadsToPage(() => page.click('#syncOn'));
  await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings', 'GetSystemState',
    'GetSystemState', 'GetSyncState', 'UpdateSyncSettings', 'GetSystemState']);
  expectNoBadRequests();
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
    const centre = (q) => centreOf(tab, q);
    await tab.hover('#account');
    const [account, signout, syncOn, syncOff] = [
      await centre('#account'), await centre('#signout'), await centre('#syncOn'), await centre('#syncOff')];
    // What the page shows once a click on "Sign out" has been handled,
    // reported by the page itself from a listener after its own (the driver
    // waits for the switch's answer before it looks into the page).
    const reports = pageReports(tab, 'zuFiles-switch');
    await tab.evaluate(() => {
      window.addEventListener('click', (event) => {
        if (!event.target.closest('#signout')) return;
        const box = document.querySelector('#actionStatus');
        console.log(`zuFiles-switch ${JSON.stringify({
          signout: document.querySelector('#signout').getAttribute('aria-disabled'),
          status: box && [box.textContent, box.getAttribute('role')],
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
    // reached (a post of its own would show below). The page said what
    // was under way.
    assert.deepEqual(reports, [{
      signout: 'true', status: ['Switching the sync folder off…', 'status'], busy: 'true', buttons: [true, true],
    }]);
    assert.deepEqual(tabPosted.splice(0), [`background ${cgiUrl}`]);
    // The switch's own answer, then the signed-in page asked for anew: the
    // sync folder off.
    assert.equal(tab.url(), cgiUrl);
    assert.equal(await tab.textContent('#account'), user);
    await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings', 'GetSystemState']);
    assert.match(linesSince(mark)[1], /syncFolder=off/);
  } finally {
    setRules('');
  }
  const mark = journalLines().length;
  await leadsToPage(() => tab.click('#syncOn'), tab);
  await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings', 'GetSystemState']);
  assert.match(linesSince(mark)[2], /syncFolder=on/);
  await tab.close();
  expectNoBadRequests();
});

test('a sign-out that gets no answer of the front end\'s: posted once, a message at once, "Sign out" works again', async () => {
  const texts = {
    MsgAnswerNotUnderstood: 'The NAS gave an answer that this page cannot read, so it is not known whether it did what you asked. Try again; if this keeps happening, start the zuFiles app on the NAS again.',
    MsgNoAnswer: 'No answer came back from the NAS: the connection could not be made or broke off, the page was stopped, or the NAS did not answer. So the NAS may or may not have done what you asked, and it may still do so. To see what it did: open your zuFiles page again and, once a page has opened, open your zuFiles page once more; that second page shows it. If the NAS cannot be reached, check that it is on and that you are connected to its network.',
  };
  // In a tab of its own, signed in all along, whose long timers never run
  // (longTimersHeld): the page must say so at once.
  const tab = await context.newPage();
  const tabPosted = notePosts(tab);
  try {
    await tab.addInitScript(longTimersHeld);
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
    const reports = pageReports(tab, 'zuFiles-signout');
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
    // The start page checks that the NAS is signed out before it says so.
    assert.equal((await settledMessage(tab)).text, 'You are signed out.');
    await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout', 'GetSystemState']);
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

test('sign-out from the account menu lands on the start page, in place of the signed-in page; Back shows no signed-in page and posts nothing', async () => {
  // The signed-in page opened from the start page.
  await leadsToPage(() => page.goto(startUrl));
  await leadsToPage(() => page.click('#openPage'));
  assert.equal(await page.textContent('#account'), user);
  posted.splice(0);
  const mark = journalLines().length;
  await page.click('#account');
  const asked = startPageAsked();
  await leadsToPage(() => page.click('#signout'));
  assert.equal(await asked, 'signout');
  assert.equal(page.url(), startUrl);
  assert.equal((await settledMessage()).text, 'You are signed out.');
  // The start page asked for the page: nobody is signed in.
  await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout', 'GetSystemState']);
  // Posted once, in the background: the answer never becomes a page of the
  // tab's history, whatever the browser would make of its script.
  assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`], 'the sign-out form is posted once, not as a page');
  // Back leads to the start page the signed-in page was opened from: no
  // signed-in page from the cache, no form sent again, nothing asked of
  // the daemon.
  const back = journalLines().length;
  await leadsToPage(() => page.goBack({ waitUntil: 'commit' }));
  assert.equal(page.url(), startUrl);
  assert.equal(await page.$('#account'), null);
  assert.equal((await settledMessage()).hidden, true);
  await expectCalls(back, []);
  assert.deepEqual(posted, []);
  // The sign-out has been checked: the page, asked for again, leads to the
  // start page's own text, without another check.
  const opened = journalLines().length;
  await leadsToPage(() => page.click('#openPage'));
  assert.equal((await settledMessage()).text, await page.evaluate(() => window.MsgNotSignedIn));
  await expectCalls(opened, ['GetSystemState']);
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
  // moved on: the page that follows the switch of the sync folder is
  // shown, its account menu opens (on hover), but its script has not run.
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
    const { mark: left } = await markLeaving();
    await page.click('#syncOff');
    await page.waitForFunction((m) => window.__e2eLeft !== m && window.jQuery !== undefined
      && document.querySelector('#signoutForm') !== null, left, { timeout: WAIT });
    assert.equal(await page.$('#tandrelForm'), null, 'the page script ran');
    await page.hover('#account');
    const asked = startPageAsked();
    posted.splice(0);
    await leadsToPage(() => page.click('#signout'));
    assert.equal(await asked, 'signout');
    assert.equal((await settledMessage()).text, 'You are signed out.');
    await expectCalls(mark, ['GetSystemState', 'UpdateSyncSettings', 'GetSystemState',
      'GetSystemState', 'UnlinkDevice', 'Logout', 'GetSystemState']);
    assert.deepEqual(posted.splice(0), [`background ${cgiUrl}`], 'the sign-out form is posted once, not as a page');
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
      // What the start page has to say (after a sign-out, it checks first).
      await settledMessage();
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
  // Nobody is signed in now: the page request goes back to the start page,
  // which says so (the tab's sign-out was checked long ago).
  const asked = startPageAsked();
  await leadsToPage(() => page.goto(cgiUrl));
  assert.equal(await asked, 'signout');
  assert.equal((await settledMessage()).text, await page.evaluate(() => window.MsgNotSignedIn));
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
          await settledMessage(tab);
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

// Each action of the pages as a person starts it in tab `p`, on the page
// it starts from (`from`); the driver does not wait for the page that the
// click may bring. `on`: the page that shows how it ends, where that is
// another. The switch turns the sync folder on, which it is already: the
// NAS changes nothing.
const actions = {
  'sign-in': {
    from: 'start',
    start: async (p) => {
      await p.fill('#userName', user);
      await p.fill('#password', password);
      await p.click('#signin', { noWaitAfter: true });
    },
  },
  switch: { from: 'signed-in', start: (p) => p.click('#syncOn', { noWaitAfter: true }) },
  'sign-out': {
    from: 'signed-in',
    start: async (p) => {
      await p.hover('#account');
      await p.click('#signout', { noWaitAfter: true });
    },
  },
  // The start page's check after a sign-out: the sign-out starts it.
  check: { from: 'signed-in', on: 'start', start: (p) => actions['sign-out'].start(p) },
};
const pathOf = { start: new URL(startUrl).pathname, 'signed-in': new URL(cgiUrl).pathname };

// Brings tab `p` to the page that an action starts from ('start' or
// 'signed-in'), signing the NAS out or in on the way as needed.
async function onPageOf(p, kind) {
  await leadsToPage(() => p.goto(cgiUrl), p);
  const signedIn = p.url() === cgiUrl;
  if (kind === 'start' && signedIn) {
    await signOutFrom(p);
  } else if (kind === 'signed-in' && !signedIn) {
    await settledMessage(p);
    await p.fill('#userName', user);
    await p.fill('#password', password);
    await leadsToPage(() => p.click('#signin'), p);
    assert.equal(await p.textContent('#account'), user);
  } else if (!signedIn) {
    await settledMessage(p);
  }
}

// Holds back the requests of tab `p` that `match` picks: each stays
// unanswered until `release` gives it an answer, or `pass` lets it go on.
// With `forward`, each goes on to the NAS first, which carries it out:
// `forwarded` is settled once the NAS has answered, and `release` gives
// that answer, late, as a slow connection would; without, `release` breaks
// the request off. `stopped` is settled once the browser reports the
// request ended without an answer (the page stopped it, or the browser's
// Stop).
async function holdRequests(p, match, forward = false) {
  const held = [];
  const stops = new Map();
  p.on('requestfailed', (r) => {
    if (stops.has(r)) stops.get(r)();
  });
  await p.route((url) => url.href.startsWith(`${origin}/`), (route) => {
    const request = route.request();
    if (!match(request)) return route.continue();
    heldBack.add(request);
    const stopped = new Promise((resolve) => { stops.set(request, resolve); });
    // Over a connection of its own: one kept open from an earlier request
    // may be closed by the web server (idle for a few seconds) just as it
    // is used again, which fails the request ("socket hang up").
    const forwarded = forward
      ? route.fetch({ headers: { ...request.headers(), connection: 'close' }, timeout: WAIT })
      : Promise.resolve(null);
    held.push({
      forwarded: within(`the NAS's answer to ${request.method()} ${request.url()}`, forwarded),
      stopped,
      // (Playwright takes an answer to a request that the browser has
      // given up without a word.)
      release: () => within('the held answer given', forwarded
        .then((response) => (response ? route.fulfill({ response }) : route.abort('aborted'))).catch(() => {})),
      pass: () => route.continue().catch(() => {}),
    });
    return undefined;
  });
  return held;
}
const isPost = (r) => r.method() === 'POST' && r.url() === cgiUrl;
// The page that follows an answer: the signed-in page, or the start page
// that a sign-out's answer names.
const isNextPage = (r) => r.method() === 'GET' && r.isNavigationRequest()
  && (r.url() === cgiUrl || r.url().startsWith(`${startUrl}?ret=`));
// The start page's check after a sign-out.
const isCheck = (r) => r.method() === 'GET' && !r.isNavigationRequest() && r.url() === cgiUrl;
// The request that an action sends, and whose answer the page waits for.
const asks = { 'sign-in': isPost, switch: isPost, 'sign-out': isPost, check: isCheck };

// What the page of the tab shows of its action, as state() of
// longTimersHeld gives it, once the action is no longer under way.
const free = {
  start: freeForm,
  'signed-in': { sync: [false, false], signout: false, fields: ['tandrel'] },
};

test('stopped (the Stop button, Esc), a form or the check after a sign-out frees the page at once, in both send modes; so does a page that follows an answer and does not open', async () => {
  // Each row in a tab of its own whose long timers never run
  // (longTimersHeld): only the page's at-once paths can free it. The
  // request goes on to the NAS, which carries it out; its answer is held
  // until the page has been stopped and is free (no window in which the
  // answer could win), and then given: nothing of it reaches the page. Or
  // the answer comes, and the page that follows is held, then stopped. In
  // English, as chosen before.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  // The sync folder on, as the rows' calls show it.
  const setup = await context.newPage();
  try {
    await onPageOf(setup, 'signed-in');
    await leadsToPage(() => setup.click('#syncOn'), setup);
  } finally {
    await setup.close();
  }
  const rows = [
    // action, posted as a page (no fetch), what is held, how it is stopped, the text
    ['sign-in', false, 'answer', 'Stop', 'MsgNoAnswer'],
    ['switch', false, 'answer', 'Stop', 'MsgSwitchNoAnswer'],
    ['switch', true, 'answer', 'Stop', 'MsgSwitchNoAnswer'],
    ['switch', true, 'answer', 'Esc', 'MsgSwitchNoAnswer'],
    ['switch', false, 'answer', 'Esc', 'MsgSwitchNoAnswer'],
    ['switch', false, 'next page', 'Stop', 'MsgSwitchPageNotOpened'],
    ['sign-out', false, 'answer', 'Stop', 'MsgNoAnswer'],
    ['check', false, 'answer', 'Stop', 'MsgSignOutUnknown'],
    ['check', false, 'answer', 'Esc', 'MsgSignOutUnknown'],
    ['sign-in', true, 'answer', 'Stop', 'MsgNoAnswer'],
    ['sign-out', true, 'answer', 'Esc', 'MsgNoAnswer'],
    ['sign-out', true, 'answer', 'Stop', 'MsgNoAnswer'],
    ['sign-in', false, 'answer', 'Esc', 'MsgNoAnswer'],
    ['sign-out', false, 'next page', 'Stop', 'MsgSignOutPageNotOpened'],
    ['sign-in', false, 'next page', 'Stop', 'MsgSignedInPageNotOpened'],
  ];
  for (const [name, noFetch, what, how, text] of rows) {
    const row = `${name}, ${noFetch ? 'page' : 'background'}, ${what} held, ${how}`;
    const action = actions[name];
    const on = action.on || action.from;
    const tab = await context.newPage();
    const tabPosted = notePosts(tab);
    try {
      await tab.addInitScript(longTimersHeld);
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await onPageOf(tab, action.from);
      const held = await holdRequests(tab, what === 'answer' ? asks[name] : isNextPage, what === 'answer');
      tabPosted.splice(0);
      const mark = journalLines().length;
      await action.start(tab);
      assert.equal(await waitUntil(() => held.length), 1, `${row}: nothing held`);
      // The NAS has carried the form out (and answered, held back), or the
      // tab is on its way to the page that follows.
      await held[0].forwarded;
      if (how === 'Stop') {
        await stopLoading(tab);
      } else {
        await tab.keyboard.press('Escape');
      }
      await tab.waitForFunction(() => window.__e2eState().busy === false, null, { timeout: WAIT })
        .catch((e) => assert.fail(`${row}: still under way: ${e.message}`));
      const state = await tab.evaluate(() => window.__e2eState());
      assert.deepEqual(state, {
        busy: false,
        box: [await tab.evaluate((n) => window[n], text), 'alert', 'message error'],
        form: free[on],
        path: pathOf[on],
      }, row);
      assert.deepEqual(tabPosted.splice(0), [`${noFetch ? 'page' : 'background'} ${cgiUrl}`], row);
      // The held answer, given now, changes nothing: the page stopped it.
      if (what === 'answer') {
        await held[0].release();
        await tab.evaluate(() => new Promise((r) => { setTimeout(r, 0); }));
        assert.deepEqual(await tab.evaluate(() => window.__e2eState()), state, `${row}: after the answer`);
      }
      // The NAS did it; the next page view shows it (the start page says
      // "signed out" only once, after the sign-out itself).
      const calls = {
        'sign-in': signInCalls,
        switch: ['GetSystemState', 'GetSyncState'],
        'sign-out': ['GetSystemState', 'UnlinkDevice', 'Logout'],
        check: ['GetSystemState', 'UnlinkDevice', 'Logout', 'GetSystemState'],
      };
      await expectCalls(mark, calls[name]);
      await tab.unrouteAll({ behavior: 'ignoreErrors' });
      const opened = journalLines().length;
      await leadsToPage(() => (on === 'start' ? tab.click('#openPage') : tab.reload()), tab);
      if (name === 'sign-out' || name === 'check') {
        assert.equal(tab.url(), startUrl, row);
        const said = name === 'sign-out' ? 'MsgSignedOut' : 'MsgNotSignedIn';
        assert.equal((await settledMessage(tab)).text, await tab.evaluate((n) => window[n], said), row);
        await expectCalls(opened, name === 'sign-out' ? ['GetSystemState', 'GetSystemState'] : ['GetSystemState']);
      } else {
        assert.equal(await tab.textContent('#account'), user, row);
        await expectCalls(opened, ['GetSystemState']);
      }
    } finally {
      await tab.close();
    }
    // What the Stop ended: a request in the background fails in the
    // browser, as it should; a navigation that the Stop ended does not
    // count (see watchRequests).
    for (const r of badRequests.splice(0)) {
      assert.match(r, /^(POST|GET) .*: net::ERR_ABORTED$/, row);
    }
  }
});

// A clock of the tab's own for its long timers (10 s and more: the pages'
// wait for an answer that never comes): they run when the test moves that
// clock on, instead of after a wait of that length. The test moves it from
// another tab of the site, through a broadcast channel, and the tab answers
// with what it then shows of the action under way (__e2eState), as a
// console message: the driver cannot reach into a page while a navigation
// of it is under way, as one is for a form posted as a page.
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
  window.__e2eState = () => {
    const q = (sel) => document.querySelector(sel);
    const start = q('#signinForm') !== null;
    const box = start ? q('#message') : q('#actionStatus');
    return {
      busy: zuFilesAction !== null,
      box: box && !box.hidden ? [box.textContent, box.getAttribute('role'), box.className] : null,
      form: start ? {
        button: q('#signin').disabled,
        readOnly: [...document.querySelectorAll('#signinForm input')].some((i) => i.readOnly),
        busy: q('#signinForm').getAttribute('aria-busy'),
        password: q('#password').value,
      } : {
        sync: [...document.querySelectorAll('#tandrelForm button')].map((b) => b.disabled),
        // Marked busy (a sign-out under way) or inert (a switch under way).
        signout: [q('#signout').getAttribute('aria-busy'), q('#signout').getAttribute('aria-disabled')].includes('true'),
        fields: [...new FormData(q('#tandrelForm')).keys()],
      },
      path: window.location.pathname,
    };
  };
  new BroadcastChannel('e2e-clock').onmessage = (event) => {
    now += event.data;
    for (const [id, t] of [...held].sort((x, y) => x[1].at - y[1].at)) {
      if (t.at <= now && held.delete(id)) t.run();
    }
    console.log(`e2e-shown ${JSON.stringify(window.__e2eState())}`);
  };
}
// Moves the clock of `tab` on by `ms` from the tab `from` (of the same site);
// what `tab` shows then.
async function clockMovedOn(tab, from, ms) {
  const shown = nextReport(tab, 'e2e-shown');
  await from.evaluate((n) => new BroadcastChannel('e2e-clock').postMessage(n), ms);
  return shown;
}
const longest = 45000;

test('a form, or the check after a sign-out, whose answer never comes, or whose next page never loads, is free again, saying so, once the longest time a request takes has passed; the answer, coming later, changes nothing', async () => {
  // The test holds each request back, and the page that follows its
  // answer, as a connection that stays silent would; the tab's clock is
  // moved on in place of the wait (longTimersHeld), from a start page in a
  // tab of its own. Until then the request may still be answered, and the
  // page waits for it. Each request goes on to the NAS, which carries it
  // out: its answer, the NAS's own, is given once the page has given up
  // (and stopped it). The page that follows an answer has the longest time
  // a request takes from the answer on: the answer comes after 30 s of the
  // tab's clock. In English, as chosen before.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  const from = await context.newPage();
  await leadsToPage(() => from.goto(startUrl), from);
  const rows = [
    // action, posted as a page (no fetch), what is held, the text
    ['sign-in', false, 'answer', 'MsgNoAnswer'],
    ['sign-in', true, 'answer', 'MsgNoAnswer'],
    ['sign-in', false, 'next page', 'MsgSignedInPageNotOpened'],
    ['switch', false, 'answer', 'MsgSwitchNoAnswer'],
    ['switch', true, 'answer', 'MsgSwitchNoAnswer'],
    ['switch', false, 'next page', 'MsgSwitchPageNotOpened'],
    ['sign-out', false, 'answer', 'MsgNoAnswer'],
    ['sign-out', true, 'answer', 'MsgNoAnswer'],
    ['sign-out', false, 'next page', 'MsgSignOutPageNotOpened'],
    ['check', false, 'answer', 'MsgSignOutUnknown'],
  ];
  const answerAfter = 30000;
  for (const [name, noFetch, what, text] of rows) {
    const row = `${name}, ${noFetch ? 'page' : 'background'}, ${what} held`;
    const action = actions[name];
    const on = action.on || action.from;
    const tab = await context.newPage();
    try {
      await tab.addInitScript(longTimersHeld);
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await onPageOf(tab, action.from);
      const held = await holdRequests(tab, (r) => asks[name](r) || (what === 'next page' && isNextPage(r)), true);
      await action.start(tab);
      assert.equal(await waitUntil(() => held.length), 1, `${row}: nothing held`);
      let late = held[0];
      if (what === 'next page') {
        let state = await clockMovedOn(tab, from, answerAfter);
        assert.equal(state.busy, true, `${row}: given up while the answer was on its way`);
        await held[0].release();
        assert.equal(await waitUntil(() => held.length === 2), true, `${row}: the page that follows was not asked for`);
        state = await clockMovedOn(tab, from, 0);
        assert.equal(state.busy, true, `${row}: not under way once the answer came`);
        late = held[1];
      }
      let state = await clockMovedOn(tab, from, longest - 1000);
      assert.equal(state.busy, true, `${row}: given up before the longest time a request takes`);
      state = await clockMovedOn(tab, from, 1000);
      assert.deepEqual(state, {
        busy: false,
        box: [await from.evaluate((n) => window[n], text), 'alert', 'message error'],
        form: free[on],
        path: pathOf[on],
      }, row);
      // Given up, the request is stopped in the browser, so that its
      // answer, coming now, reaches nothing.
      await within(`${row}: the request given up goes on in the browser`, late.stopped);
      await late.release();
      assert.deepEqual(await clockMovedOn(tab, from, 0), state, `${row}: after the answer`);
    } finally {
      await tab.close();
    }
  }
  // Nobody signed in at the end.
  try {
    await onPageOf(from, 'start');
  } finally {
    await from.close();
  }
  expectNoBadRequests();
});

test('a second switch after one that was given up keeps the page locked until its own end; "Sign out" sends nothing meanwhile', async () => {
  // In both send modes: the first switch's post is held until the page gives
  // up; the second's is held too, while the first one's end (its abort, the
  // browser's own events for it) comes and goes: the page stays locked, and
  // "Sign out" posts nothing. Then the second's answer comes, and the tab
  // moves on. The clock as above; in English.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  const from = await context.newPage();
  await leadsToPage(() => from.goto(startUrl), from);
  for (const noFetch of [false, true]) {
    const way = noFetch ? 'page' : 'background';
    const tab = await context.newPage();
    const tabPosted = notePosts(tab);
    try {
      await tab.addInitScript(longTimersHeld);
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await onPageOf(tab, 'signed-in');
      tabPosted.splice(0);
      // "Sign out" shows while the pointer is on the account menu.
      await tab.hover('#account');
      const [account, signout] = [await centreOf(tab, '#account'), await centreOf(tab, '#signout')];
      await tab.mouse.move(0, 0);
      const held = await holdRequests(tab, isPost, true);
      await tab.click('#syncOn', { noWaitAfter: true });
      assert.equal(await waitUntil(() => held.length), 1, way);
      const givenUp = await clockMovedOn(tab, from, longest);
      assert.equal(givenUp.busy, false, way);
      // The second switch, a moment after the first one's end.
      const left = await markLeaving(tab);
      await tab.click('#syncOn', { noWaitAfter: true });
      assert.equal(await waitUntil(() => held.length === 2), true, way);
      const whileHeld = async (label) => {
        const state = await clockMovedOn(tab, from, 0);
        assert.deepEqual([state.busy, state.box && state.box[0], state.form.sync, state.form.signout],
          [true, 'Switching the sync folder on…', [true, true], true], `${way}: ${label}`);
      };
      await whileHeld('the second switch sent');
      // The first one's answer, given now, reaches nothing.
      await held[0].release();
      await whileHeld('after the first one\'s answer');
      await clockMovedOn(tab, from, longest - 1000);
      await whileHeld('until the longest time a request takes');
      await within(`${way}: a click on "Sign out"`, (async () => {
        await tab.mouse.move(...account);
        await tab.mouse.click(...signout);
      })());
      await whileHeld('after a click on "Sign out"');
      assert.deepEqual(tabPosted.splice(0), [`${way} ${cgiUrl}`, `${way} ${cgiUrl}`], way);
      // Its own answer: the tab moves on to the signed-in page.
      await held[1].release();
      await left.arrived();
      assert.equal(tab.url(), cgiUrl, way);
      assert.equal(await tab.textContent('#account'), user, way);
      assert.deepEqual(tabPosted.splice(0), [], way);
    } finally {
      await tab.close();
    }
  }
  await from.close();
  // The first switch of each mode was stopped in the browser.
  for (const r of badRequests.splice(0)) {
    assert.match(r, /^POST .*: net::ERR_ABORTED$/);
  }
});

// A harness for the page's action owner (zuFilesStartAction), added to the
// pages of a tab: __e2eOwnerRow(how, options) starts an action of its own
// (a form sent in the background, or posted as a page) with a `show` that
// records its calls, ends it `how`, then brings every late event there is
// (Esc, the time limit, the page left, the request's answer, and its
// failure; only the old action's own while a newer one runs), and reports
// what the action did, as a console message "e2e-owner JSON" (the driver
// cannot reach into a page while a navigation of it is under way). The
// request is a stand-in for fetch that the harness answers or fails (and
// that fails, as fetch does, once its signal is aborted); the long timers
// run when the harness says; window.stop is counted; and the listeners
// that the action adds to the window and to the navigation, and its long
// timers, are tracked, so that what it leaves behind shows. An answer that
// moves on goes to /zuFiles/e2e-held, which the test holds.
function ownerHarness() {
  const realSet = window.setTimeout.bind(window);
  const realClear = window.clearTimeout.bind(window);
  const timers = new Map();
  let nextTimer = 1e9;
  window.setTimeout = (fn, ms, ...args) => {
    if (!(ms >= 10000)) return realSet(fn, ms, ...args);
    nextTimer += 1;
    timers.set(nextTimer, () => fn(...args));
    return nextTimer;
  };
  window.clearTimeout = (id) => (timers.delete(id) ? undefined : realClear(id));
  const runTimers = () => {
    for (const [id, run] of [...timers]) if (timers.delete(id)) run();
  };
  const realStop = window.stop.bind(window);
  let stops = 0;
  window.stop = () => {
    stops += 1;
    realStop();
  };
  // The tab's navigations, seen before the action's own listener.
  const navigations = [];
  window.navigation.addEventListener('navigate', (event) => navigations.push(event.destination.url));
  const listeners = [];
  const track = (target) => {
    const add = target.addEventListener.bind(target);
    const remove = target.removeEventListener.bind(target);
    const capture = (o) => o === true || !!(o && o.capture);
    target.addEventListener = (type, fn, o) => {
      listeners.push({ type, fn, capture: capture(o) });
      return add(type, fn, o);
    };
    target.removeEventListener = (type, fn, o) => {
      const i = listeners.findIndex((l) => l.type === type && l.fn === fn && l.capture === capture(o));
      if (i >= 0) listeners.splice(i, 1);
      return remove(type, fn, o);
    };
  };
  track(window);
  track(window.navigation);
  const tick = () => new Promise((r) => { realSet(r, 0); });
  const until = async (done) => {
    for (let i = 0; i < 1000 && !done(); i += 1) await tick();
  };
  const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k }));
  const answer = (text) => ({ ok: true, text: () => Promise.resolve(text) });

  window.__e2eOwnerRow = (how, options) => realSet(async () => {
    const before = new Set(listeners);
    const calls = [];
    const realFetch = window.fetch;
    window.fetch = (url, init) => new Promise((resolve, reject) => {
      const call = { resolve, reject, aborted: false };
      if (init.signal) {
        init.signal.addEventListener('abort', () => {
          call.aborted = true;
          reject(new DOMException('The operation was aborted.', 'AbortError'));
        });
      }
      calls.push(call);
    });
    const realController = window.AbortController;
    const canSend = zuFilesCanSendInBackground;
    if (options.noAbortController) window.AbortController = undefined;
    if (options.asPage) zuFilesCanSendInBackground = false;
    const form = document.createElement('form');
    form.action = '/cgi-bin/zuFiles.cgi';
    const shows = [];
    const spec = (label) => ({
      event: new Event('submit', { cancelable: true }),
      form,
      progress: { kind: 'progress', name: 'MsgSigningIn' },
      noAnswer: { kind: 'error', name: 'MsgNoAnswer' },
      notUnderstood: { kind: 'error', name: 'MsgAnswerNotUnderstood' },
      answered: (a) => ({
        end: { end: { kind: 'info', name: 'MsgSignedOut' } },
        go: { go: '/zuFiles/e2e-held', replace: false, notOpened: { kind: 'error', name: 'MsgSignedInPageNotOpened' } },
      })[a] || null,
      show: (underWay, message) => shows.push([label, underWay, message && message.name]),
    });
    const report = {};
    const seen = navigations.length;
    try {
      const a = spec('a');
      report.started = zuFilesStartAction(a);
      // One at a time: refused, and nothing shown.
      report.second = zuFilesStartAction(spec('second'));
      report.prevented = a.event.defaultPrevented;
      window.AbortController = realController;
      zuFilesCanSendInBackground = canSend;
      const call = calls[0];
      // Keys other than Esc change nothing.
      ['a', 'Enter', 'Tab'].forEach(key);
      report.otherKeys = shows.length;
      if (how.startsWith('next page')) {
        call.resolve(answer('go'));
        await until(() => navigations.length > seen);
      }
      if (how === 'answer') call.resolve(answer('end'));
      if (how === 'not understood') call.resolve(answer('?'));
      if (how === 'no connection') call.reject(new TypeError('Failed to fetch'));
      if (how.endsWith('Esc')) key('Escape');
      if (how.endsWith('time limit')) runTimers();
      if (how === 'page left') window.dispatchEvent(new PageTransitionEvent('pagehide'));
      // A newer action starts at once, before the old one's late events.
      if (!options.newer) await until(() => shows.length >= 2);
      report.timersLeft = timers.size;
      const newer = options.newer ? spec('newer') : null;
      if (newer) {
        report.newerStarted = zuFilesStartAction(newer);
      } else {
        key('Escape');
        runTimers();
        window.dispatchEvent(new PageTransitionEvent('pagehide'));
      }
      if (call) {
        call.resolve(answer('go'));
        call.reject(new TypeError('Failed to fetch'));
      }
      await tick();
      await tick();
      report.action = zuFilesAction === null ? null : (zuFilesAction === newer ? 'newer' : 'another');
      if (newer) {
        key('Escape');
        await until(() => shows.length >= 4);
      }
      report.aborted = calls.map((c) => c.aborted);
      report.shows = shows;
      report.stops = stops;
      report.navigations = navigations.length - seen;
      report.listenersLeft = listeners.filter((l) => !before.has(l)).map((l) => l.type);
    } catch (e) {
      report.error = String(e);
    } finally {
      window.fetch = realFetch;
      window.AbortController = realController;
      zuFilesCanSendInBackground = canSend;
      stops = 0;
      // A navigation that the action started, or should not have.
      realStop();
    }
    console.log(`e2e-owner ${JSON.stringify(report)}`);
  }, 0);
}

test('the page\'s action, whichever way it ends: shown under way once, and ended once; then nothing of it is left, and none of its late events acts, nor ends a newer action', async () => {
  // Driven in a start page through the owner itself (ownerHarness), with
  // the pages' own texts.
  const tab = await context.newPage();
  try {
    await tab.addInitScript(ownerHarness);
    await tab.route(`${origin}/zuFiles/e2e-held`, () => {});
    await leadsToPage(() => tab.goto(startUrl), tab);
    const rows = [
      // how it ends, options, the message of its end, what differs from the usual
      ['answer', {}, 'MsgSignedOut'],
      ['not understood', {}, 'MsgAnswerNotUnderstood'],
      ['no connection', {}, 'MsgNoAnswer'],
      ['Esc', {}, 'MsgNoAnswer', { aborted: [true] }],
      ['time limit', {}, 'MsgNoAnswer', { aborted: [true] }],
      ['page left', {}, null],
      // A request that the page cannot stop: its late answer reaches nothing.
      ['Esc', { noAbortController: true }, 'MsgNoAnswer'],
      ['time limit', { noAbortController: true }, 'MsgNoAnswer'],
      // Posted as a page: the browser's navigation is stopped.
      ['Esc', { asPage: true }, 'MsgNoAnswer', { prevented: false, aborted: [], stops: 1 }],
      ['next page, time limit', {}, 'MsgSignedInPageNotOpened', { stops: 1, navigations: 1 }],
      ['next page, Esc', {}, 'MsgSignedInPageNotOpened', { stops: 1, navigations: 1 }],
      // A newer action, started right after the end: the old one's abort,
      // or its late answer, reaches neither.
      ['Esc', { newer: true }, 'MsgNoAnswer', { aborted: [true, true] }],
      ['Esc', { newer: true, noAbortController: true }, 'MsgNoAnswer', { aborted: [false, true] }],
    ];
    for (const [how, options, end, differs = {}] of rows) {
      const row = `${how} ${JSON.stringify(options)}`;
      const reported = nextReport(tab, 'e2e-owner');
      await within(`${row}: the harness started`, tab.evaluate(([h, o]) => { window.__e2eOwnerRow(h, o); }, [how, options]));
      const shows = [['a', true, 'MsgSigningIn'], ['a', false, end]];
      if (options.newer) shows.push(['newer', true, 'MsgSigningIn'], ['newer', false, 'MsgNoAnswer']);
      assert.deepEqual(await reported, {
        started: true,
        second: false,
        prevented: true,
        otherKeys: 1,
        timersLeft: 0,
        ...(options.newer ? { newerStarted: true } : {}),
        action: options.newer ? 'newer' : null,
        aborted: [false],
        shows,
        stops: 0,
        navigations: 0,
        listenersLeft: [],
        ...differs,
      }, row);
    }
  } finally {
    await tab.close();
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
    for (const [button, calls] of [['#syncOff', ['GetSystemState', 'UpdateSyncSettings', 'GetSystemState']],
      ['#syncOn', ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings', 'GetSystemState']]]) {
      mark = journalLines().length;
      await leadsToPage(() => tab.click(button), tab);
      assert.equal(await tab.textContent('#account'), user, button);
      await expectCalls(mark, calls);
    }
    mark = journalLines().length;
    await signOutFrom(tab, 'signed out', `${dotted}/zuFiles/index.html`);
    await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout', 'GetSystemState']);
  } finally {
    await tab.close();
  }
  assert.deepEqual(await Promise.all(sent), Array(4).fill([dotted, undefined]));
  expectNoBadRequests();
});

test('a page of another site, both over plain HTTP by host name, is refused by its Origin: the browser sends no Sec-Fetch-Site there', async () => {
  // The NAS by its name, the other site by its own (both resolve to
  // loopback addresses): a browser sends Sec-Fetch-Site only to secure
  // origins, so what tells the front end where each post comes from is
  // the Origin, which it compares with the Host.
  const nas = `http://${dottedHost}:${new URL(origin).port}`;
  const server = await attackServer(nas);
  const other = `http://${otherHost}:${server.address().port}`;
  const tab = await context.newPage();
  const sent = [];
  tab.on('request', (r) => {
    if (r.method() === 'POST') sent.push(r.allHeaders().then((h) => [h.origin, h['sec-fetch-site']]));
  });
  try {
    await tab.goto(`${other}/`);
    await postEachFormFrom(tab);
  } finally {
    await tab.close();
    server.close();
  }
  assert.deepEqual(await Promise.all(sent), Array(3).fill([other, undefined]));
  // The refused answers in that site's hidden frame are blocked or left.
  for (const r of badRequests.splice(0)) {
    assert.match(r, /^POST .*: net::(ERR_BLOCKED_BY_RESPONSE|ERR_ABORTED)$/);
  }
});

test('after a sign-out the start page says what the NAS shows: signed out, still signed in when the daemon refused the sign-out, or not known', async () => {
  // In both send modes (the check needs no fetch either), in English. The
  // daemon refuses Logout: the front end answers the sign-out as ever (its
  // answer comes first and tells nothing of the result), and the NAS is
  // still signed in to the account, which the start page says by name.
  // The start page's ready handlers are held back (readyHeld), as on a slow
  // machine: it starts its check well after it has loaded.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  for (const [way, noFetch] of [['background', false], ['page', true]]) {
    const tab = await context.newPage();
    try {
      await tab.addInitScript(readyHeld, { ms: readyHeldMs, at: pathOf.start });
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await onPageOf(tab, 'signed-in');
      for (const rule of ['Logout appStatus=-14200', 'Logout action=close']) {
        const row = `${way}, ${rule}`;
        setRules(`${rule}\n`);
        try {
          const mark = journalLines().length;
          await tab.hover('#account');
          const asked = startPageAsked(tab);
          await leadsToPage(() => tab.click('#signout'), tab);
          assert.equal(await asked, 'signout', row);
          const box = await settledMessage(tab);
          assert.deepEqual([box.text, box.role], [
            `When this page checked, the NAS was signed in to the account ${user}: the sign-out did not take effect, or the account was signed in again since. Open your zuFiles page and, if it still shows the account, sign out again.`,
            'alert'], row);
          // The journal: the device unlinked, the account still signed in;
          // the start page asked for the page once.
          await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout', 'GetSystemState']);
          assert.match(linesSince(mark)[3], /signedIn=yes/, row);
        } finally {
          setRules('');
        }
        // Opening the page shows the account signed in; the sign-in form
        // is free.
        assert.deepEqual(await signInForm(tab), freeForm, row);
        await leadsToPage(() => tab.click('#openPage'), tab);
        assert.equal(await tab.textContent('#account'), user, row);
      }
      // Answered as it should be: signed out, and the start page says so.
      await signOutFrom(tab, way);
    } finally {
      setRules('');
      await tab.close();
    }
  }
  expectNoBadRequests();
  // The check gets no answer (the connection fails), or one it cannot
  // read, at once (the tab's long timers never run: longTimersHeld): the
  // sign-out was sent, whether it took effect is not known. Among those
  // answers: the start page, but with another ret, or sent as "503 Service
  // Unavailable" (as the front end sends it when the daemon did not answer
  // its lookup). The sign-out's own answer is given by the test: the NAS
  // stays signed in.
  const tab = await context.newPage();
  const checkAnswers = [
    ...otherAnswers,
    ['the start page with another ret', (r) => r.fulfill({ status: 200, contentType: 'text/html', body: startPageScript('409') })],
    ['the start page, as a 503', (r) => r.fulfill({ status: 503, contentType: 'text/html', body: startPageScript('signout') })],
  ];
  try {
    await tab.addInitScript(longTimersHeld);
    await tab.addInitScript(readyHeld, { ms: readyHeldMs, at: pathOf.start });
    await onPageOf(tab, 'signed-in');
    for (const [what, answer] of checkAnswers) {
      await leadsToPage(() => tab.goto(cgiUrl), tab);
      await tab.route(cgiUrl, (r) => {
        if (isPost(r.request())) return r.fulfill({ status: 200, contentType: 'text/html', body: startPageScript('signout') });
        return isCheck(r.request()) ? answer(r) : r.continue();
      });
      try {
        await tab.hover('#account');
        await leadsToPage(() => tab.click('#signout'), tab);
        const box = await settledMessage(tab);
        assert.deepEqual([box.text, box.role], [
          'The sign-out was sent, but it is not known whether it took effect: this page\'s check got no usable answer from the NAS. Open your zuFiles page in a minute to see whether the NAS is still signed in.',
          'alert'], `the check gets ${what}`);
      } finally {
        await tab.unroute(cgiUrl);
      }
    }
  } finally {
    await tab.close();
  }
  assert.deepEqual(badRequests.splice(0), [`GET ${cgiUrl}: 502`, `GET ${cgiUrl}: net::ERR_CONNECTION_RESET`, `GET ${cgiUrl}: 503`]);
  expectNoBadRequests();
});

// Picks language `lang` from the list in the footer of tab `p`. (The list's
// arrow is drawn anew as it opens and closes: each time loaded before the
// next click, and before the tab goes.)
async function chooseLanguage(p, lang) {
  const arrowLoaded = () => p.waitForFunction(() => document.querySelector('#languagePref img').complete,
    null, { timeout: WAIT });
  await p.click('#languagePref .langbutton');
  await arrowLoaded();
  await p.click(`#languagePref a[data-lang="${lang}"]`);
  await arrowLoaded();
}

test('a NAS still busy with an earlier action (ret=409): the start page says so; a switch sent in the background ends on its own page, saying so', async () => {
  // The front end's answer of a form whose turn did not come in time, given
  // by the test: to a sign-in, to a switch sent in the background, and to a
  // switch posted as a page (which the start page then answers). In
  // English, then German.
  const busy = (r) => r.fulfill({ status: 200, contentType: 'text/html', body: startPageScript('409') });
  for (const [name, noFetch] of [['sign-in', false], ['switch', false], ['switch', true]]) {
    await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
    const row = `${name}, ${noFetch ? 'page' : 'background'}`;
    const action = actions[name];
    const tab = await context.newPage();
    try {
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await tab.addInitScript(longTimersHeld);
      await onPageOf(tab, action.from);
      const busyText = await tab.evaluate(() => window.MsgBusy);
      await answerPosts(tab, busy);
      if (name === 'switch' && !noFetch) {
        await action.start(tab);
        await tab.waitForFunction(() => window.__e2eState().busy === false, null, { timeout: WAIT });
        assert.deepEqual(await tab.evaluate(() => window.__e2eState()), {
          busy: false, box: [busyText, 'alert', 'message error'], form: free['signed-in'], path: pathOf['signed-in'],
        }, row);
      } else {
        const asked = startPageAsked(tab);
        await leadsToPage(() => action.start(tab), tab);
        assert.equal(await asked, '409', row);
        const state = await tab.evaluate(() => window.__e2eState());
        assert.deepEqual([state.busy, state.box, state.path], [false, [busyText, 'alert', 'message error'], pathOf.start], row);
        if (name === 'sign-in') assert.equal(await tab.inputValue('#userName'), user, row);
      }
      // The message follows the language chosen.
      await chooseLanguage(tab, 'de');
      assert.equal(await tab.evaluate(() => window.__e2eState().box[0]),
        'Es wurde nichts ausgeführt: Das NAS ist noch mit einer früheren Anfrage beschäftigt. Versuchen Sie es in einer Minute erneut.', row);
    } finally {
      await tab.close();
    }
  }
  expectNoBadRequests();
});

test('a switch made while a stopped one still runs on the NAS waits for it, and is not done when its turn does not come in time: the page says that the NAS is busy', async () => {
  // The daemon holds the first switch's calls (each until the front end
  // gives up on it, 25 s); the owner stops it with Esc and switches the
  // folder off. The second switch waits for the first one's end, which is
  // too late for it: it sends the daemon nothing, and its answer says that
  // the NAS is busy. The tab's long timers never run (longTimersHeld):
  // only the front end's answer ends the second switch. In English.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  const tab = await context.newPage();
  try {
    await tab.addInitScript(longTimersHeld);
    await onPageOf(tab, 'signed-in');
    const mark = journalLines().length;
    setRules('GetSyncState action=hang times=1\nUpdateSyncSettings action=hang times=1\n');
    await tab.click('#syncOn', { noWaitAfter: true });
    assert.ok(await waitUntil(() => callsSince(mark).includes('GetSyncState')), 'the first switch did not reach the NAS');
    await tab.keyboard.press('Escape');
    assert.equal((await tab.evaluate(() => window.__e2eState())).busy, false);
    await tab.click('#syncOff', { noWaitAfter: true });
    await tab.waitForFunction(() => window.__e2eState().busy === false, null, { timeout: WAIT })
      .catch((e) => assert.fail(`the second switch did not end: ${e.message}`));
    assert.deepEqual(await tab.evaluate(() => window.__e2eState()), {
      busy: false,
      box: [await tab.evaluate(() => window.MsgBusy), 'alert', 'message error'],
      form: free['signed-in'],
      path: pathOf['signed-in'],
    });
    // The first switch's calls only; it still runs, and ends by itself.
    await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings']);
    assert.ok(await waitUntil(() => journalLines().slice(mark).some((l) => / hang UpdateSyncSettings ended/.test(l))),
      'the first switch did not end');
    setRules('');
    // Now the NAS takes the switch at once.
    const off = journalLines().length;
    await leadsToPage(() => tab.click('#syncOff'), tab);
    await expectCalls(off, ['GetSystemState', 'UpdateSyncSettings', 'GetSystemState']);
    assert.match(linesSince(off)[1], /enable_sync_feature: false/);
    await leadsToPage(() => tab.click('#syncOn'), tab);
  } finally {
    setRules('');
    await tab.close();
  }
  // The first switch, stopped in the browser.
  assert.deepEqual(badRequests.splice(0), [`POST ${cgiUrl}: net::ERR_ABORTED`]);
});

test('after a switch that got no answer, the page says to reload it and, once it has opened, switch again; that switch stands, with the web server held or the daemon\'s call held', async () => {
  // As the page tells the owner: the folder is off, a switch on gets no
  // answer (stopped with Esc, or given up once the longest time a request
  // takes has passed on the tab's clock, as in longTimersHeld), and the
  // owner reloads the page and, once it has opened, switches the folder
  // off. Either the web server is held, as a stalled one is, while the
  // switch and the reload wait for it (it then takes them up in an order of
  // its own), or the daemon holds the first switch's call until the front
  // end gives up on it. Once every request has ended, the last switch
  // carried out is the off. The message as the page shows it: in English,
  // and, with the web server going, in German and French too.
  const texts = {
    en: 'No answer came back from the NAS, so it may or may not have switched the sync folder, and it may still do so. To have it on or off as you want: reload this page and, once it has opened, switch the sync folder again. The NAS carries out that switch after every earlier one, so it is the one that stands. If the NAS cannot be reached, check that it is on and that you are connected to its network.',
    de: 'Vom NAS ist keine Antwort eingegangen. Ob es den Sync-Ordner umgeschaltet hat, ist daher offen; möglicherweise tut es das noch. Damit der Ordner so ein- oder ausgeschaltet ist, wie Sie es wollen: Laden Sie diese Seite neu und schalten Sie ihn, sobald sie sich geöffnet hat, erneut ein oder aus. Das NAS führt dieses Umschalten erst nach allen früheren aus; damit gilt Ihre neue Einstellung. Ist das NAS nicht erreichbar, prüfen Sie, ob es eingeschaltet ist und ob Sie mit seinem Netzwerk verbunden sind.',
    fr: 'Aucune réponse du NAS n\'est parvenue\u00a0: il a donc peut-être activé ou désactivé le dossier de synchronisation, ou non, et il peut encore le faire. Pour que le dossier soit activé ou désactivé comme vous le souhaitez\u00a0: rechargez cette page puis, une fois qu\'elle s\'est affichée, activez-le ou désactivez-le à nouveau. Le NAS exécute cette demande après toutes les précédentes\u00a0: c\'est donc elle qui l\'emporte. Si le NAS est injoignable, vérifiez qu\'il est allumé et que vous êtes connecté à son réseau.',
  };
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  const from = await context.newPage();
  const tab = await context.newPage();
  const shown = () => tab.evaluate(() => window.__e2eState().box?.slice(0, 2));
  try {
    await leadsToPage(() => from.goto(startUrl), from);
    await tab.addInitScript(longTimersHeld);
    await onPageOf(tab, 'signed-in');
    for (const [held, stop] of [['web server', 'Esc'], ['web server', 'give-up'], ['daemon\'s call', 'Esc']]) {
      const row = `${held}, ${stop}`;
      const server = held === 'web server';
      await leadsToPage(() => tab.click('#syncOff'), tab);
      const mark = journalLines().length;
      try {
        if (server) webServer.hold();
        else setRules('GetSyncState action=hang times=1\n');
        await tab.click('#syncOn', { noWaitAfter: true });
        assert.ok(await waitUntil(() => (server ? webServer.waiting() >= 1 : callsSince(mark).includes('GetSyncState'))),
          `${row}: the switch did not come`);
        if (stop === 'Esc') await tab.keyboard.press('Escape');
        else assert.equal((await clockMovedOn(tab, from, longest)).busy, false, `${row}: not given up`);
        assert.deepEqual(await shown(), [texts.en, 'alert'], row);
        if (!server) {
          for (const lang of ['de', 'fr', 'en']) {
            await chooseLanguage(tab, lang);
            assert.deepEqual(await shown(), [texts[lang], 'alert'], `${row}, ${lang}`);
          }
        }
        const left = await markLeaving(tab);
        const reloaded = tab.reload().catch(() => {});
        if (server) {
          assert.ok(await waitUntil(() => webServer.waiting() >= 2), `${row}: the reload does not wait for it`);
          webServer.goOn();
        }
        await left.arrived();
        await reloaded;
      } finally {
        if (server) webServer.goOn();
        setRules('');
      }
      await leadsToPage(() => tab.click('#syncOff'), tab);
      assert.ok(await waitUntil(() => webServer.waiting() === 0 && !webServer.runsFrontEnd()),
        `${row}: requests still under way`);
      const switches = linesSince(mark).filter((l) => l.includes(' call UpdateSyncSettings '));
      assert.match(switches.at(-1), /enable_sync_feature: false.* syncFolder=off /, `${row}: ${switches.length} switches`);
      // The switch stopped in the browser.
      assert.deepEqual(badRequests.splice(0), [`POST ${cgiUrl}: net::ERR_ABORTED`], row);
    }
  } finally {
    await tab.close();
    await from.close();
  }
});

test('after a sign-out whose check the daemon does not answer (the page request comes as 503), the start page says that it is not known, not that the NAS is signed out; the NAS is still signed in', async () => {
  // Three tabs on the signed-in page. Two sign out, in the two send
  // modes: the daemon refuses their Logout, and once both are through,
  // holds their checks' lookup until the front end gives up on it (25 s).
  // The third signs out while every lookup is held: its sign-out's own
  // too, which then sends no Logout. In English.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  const unknown = 'The sign-out was sent, but it is not known whether it took effect: this page\'s check got no usable answer from the NAS. Open your zuFiles page in a minute to see whether the NAS is still signed in.';
  const tabs = [];
  try {
    for (const noFetch of [false, true, false]) {
      const tab = await context.newPage();
      tabs.push(tab);
      if (noFetch) await tab.addInitScript(() => { window.fetch = undefined; });
      await onPageOf(tab, 'signed-in');
    }
    const mark = journalLines().length;
    setRules('Logout appStatus=-14200\n');
    const checks = [];
    for (const tab of tabs.slice(0, 2)) {
      checks.push(await holdRequests(tab, isCheck));
      await tab.hover('#account');
      await leadsToPage(() => tab.click('#signout'), tab);
    }
    assert.ok(await waitUntil(() => checks.every((h) => h.length === 1)
      && callsSince(mark).filter((c) => c === 'Logout').length === 2), 'the sign-outs and their checks did not come');
    setRules('GetSystemState action=hang\n');
    for (const held of checks) await held[0].pass();
    await tabs[2].hover('#account');
    await leadsToPage(() => tabs[2].click('#signout'), tabs[2]);
    for (const [i, tab] of tabs.entries()) {
      const box = await settledMessage(tab);
      assert.deepEqual([box.text, box.role], [unknown, 'alert'], `tab ${i}`);
    }
    assert.deepEqual(badRequests.splice(0), Array(3).fill(`GET ${cgiUrl}: 503`));
    // The two Logouts refused; four lookups held: the three checks', and
    // the third sign-out's own, which then ends.
    const hung = () => journalLines().slice(mark).filter((l) => / hang GetSystemState ended/.test(l)).length;
    assert.ok(await waitUntil(() => hung() === 4), `${hung()} held lookups ended`);
    assert.deepEqual(callsSince(mark).filter((c) => c !== 'GetSystemState'), ['UnlinkDevice', 'Logout', 'UnlinkDevice', 'Logout']);
    assert.equal(linesSince(mark).filter((l) => / call GetSystemState .*action=hang/.test(l)).length, 4);
    // A browser that opens the page while the daemon refuses the lookup
    // follows the 503 answer's script to the start page.
    setRules('GetSystemState appStatus=-1\n');
    const asked = startPageAsked(tabs[1]);
    await leadsToPage(() => tabs[1].goto(cgiUrl), tabs[1]);
    assert.equal(await asked, 'signout');
    assert.equal((await settledMessage(tabs[1])).text, await tabs[1].evaluate(() => window.MsgNotSignedIn));
    assert.deepEqual(badRequests.splice(0), [`GET ${cgiUrl}: 503`]);
    setRules('');
    await leadsToPage(() => tabs[0].click('#openPage'), tabs[0]);
    assert.equal(await tabs[0].textContent('#account'), user);
  } finally {
    setRules('');
    for (const tab of tabs) await tab.close();
  }
  expectNoBadRequests();
});

// The message the page shows of its action, once it has settled: the start
// page's, or the signed-in page's.
async function actionMessage(p) {
  await settled(p);
  return p.evaluate(() => (document.querySelector('#message') || document.querySelector('#actionStatus')).textContent);
}
// What the zuFiles page, once opened, shows: the signed-in page, or the
// start page's message once it has settled (after a sign-out it checks
// first).
async function openedPageShows(p) {
  return p.url() === cgiUrl ? 'signed-in page' : (await settledMessage(p)).text;
}
// What the page may show of a NAS that is signed in, or not: the start
// page says that nobody was signed in, or, after a sign-out, that it is
// signed out.
function showsOf(p, signedIn) {
  return signedIn ? ['signed-in page'] : p.evaluate(() => [window.MsgNotSignedIn, window.MsgSignedOut]);
}

test('a page opened again at once after a sign-in or a sign-out stopped with Esc shows what the NAS comes to once the front end has ended', async () => {
  // The daemon is slow at one step of the action: it answers it, or
  // refuses it, 6 s late (a step held until the front end gives up on it
  // is the Firefox test's). The owner stops the page with Esc 2 s after the
  // click and opens the zuFiles page again at once: the action still runs
  // on the NAS, and the page request waits for it. Once no front end runs
  // any more, the NAS is signed in exactly when the page that opened is the
  // signed-in page; the start page that opens otherwise says that nobody
  // was signed in (after a sign-out it checks, and says that the NAS is
  // signed out). In English.
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  const rows = [
    ['sign-in', 'Login delay=6000 times=1'],
    ['sign-in', 'LinkDevice delay=6000 appStatus=-14200 times=1'],
    ['sign-in', 'RegisterStorageNode delay=6000 appStatus=-14200 times=1'],
    ['sign-out', 'GetSystemState delay=6000 times=1'],
    ['sign-out', 'UnlinkDevice delay=6000 times=1'],
    ['sign-out', 'Logout delay=6000 appStatus=-14200 times=1'],
  ];
  const tab = await context.newPage();
  try {
    for (const [name, rule] of rows) {
      const row = `${name}, ${rule}`;
      const action = actions[name];
      await onPageOf(tab, action.from);
      const mark = journalLines().length;
      let shown;
      try {
        setRules(`${rule}\n`);
        await action.start(tab);
        await new Promise((r) => setTimeout(r, 2000));
        await tab.keyboard.press('Escape');
        assert.ok(webServer.runsFrontEnd(), `${row}: the action ended within 2 s`);
        assert.equal(await actionMessage(tab), await tab.evaluate(() => window.MsgNoAnswer), row);
        await leadsToPage(() => tab.goto(cgiUrl), tab);
        shown = await openedPageShows(tab);
      } finally {
        setRules('');
      }
      assert.ok(await waitUntil(() => !webServer.runsFrontEnd()), `${row}: the front end still runs`);
      const last = linesSince(mark).at(-1);
      const signedIn = / signedIn=yes /.test(last);
      assert.ok((await showsOf(tab, signedIn)).includes(shown), `${row}: the NAS ends ${signedIn ? 'signed in' : 'signed out'}, the page showed "${shown}"`);
      // The page's lookup came after the action's last call.
      assert.equal(callsSince(mark).at(-1), 'GetSystemState', row);
      // The action, stopped in the browser.
      assert.deepEqual(badRequests.splice(0), [`POST ${cgiUrl}: net::ERR_ABORTED`], row);
    }
  } finally {
    setRules('');
    await tab.close();
  }
});

test('a sign-in or a sign-out stopped with Esc while the web server is held: the zuFiles page, opened again and, once a page has opened, once more, shows what the NAS comes to, as the message says', async () => {
  // The web server is held, as a stalled one is, while the action and then
  // the page opened again wait for it; once it goes on, it takes them up in
  // an order of its own (it may even drop the stopped action), so the page
  // that opens first may show the NAS from before the action or part-way
  // through it. The page
  // opened once more, after that, comes after the action, waits for it,
  // and shows what it left. In English; the message in German and French
  // too, once.
  const texts = {
    en: 'No answer came back from the NAS: the connection could not be made or broke off, the page was stopped, or the NAS did not answer. So the NAS may or may not have done what you asked, and it may still do so. To see what it did: open your zuFiles page again and, once a page has opened, open your zuFiles page once more; that second page shows it. If the NAS cannot be reached, check that it is on and that you are connected to its network.',
    de: 'Vom NAS ist keine Antwort eingegangen: Die Verbindung kam nicht zustande oder brach ab, das Laden der Seite wurde abgebrochen, oder das NAS hat nicht geantwortet. Ob das NAS Ihren Auftrag ausgeführt hat, ist daher offen; möglicherweise führt es ihn noch aus. Um zu sehen, was es getan hat: Öffnen Sie Ihre zuFiles-Seite erneut und, sobald sich eine Seite geöffnet hat, noch einmal; diese zweite Seite zeigt es. Ist das NAS nicht erreichbar, prüfen Sie, ob es eingeschaltet ist und ob Sie mit seinem Netzwerk verbunden sind.',
    fr: 'Aucune réponse du NAS n\'est parvenue\u00a0: la connexion n\'a pas pu être établie ou a été interrompue, le chargement de la page a été arrêté, ou le NAS n\'a pas répondu. Il a donc peut-être fait ce que vous demandiez, ou non, et il peut encore le faire. Pour voir ce qu\'il a fait\u00a0: ouvrez à nouveau votre page zuFiles puis, une fois qu\'une page s\'est affichée, ouvrez votre page zuFiles encore une fois\u00a0; c\'est cette seconde page qui le montre. Si le NAS est injoignable, vérifiez qu\'il est allumé et que vous êtes connecté à son réseau.',
  };
  await context.addCookies([{ name: 'zuFilesLang', value: 'en', url: origin }]);
  // The page's texts in `lang`, from the language files that the page has
  // loaded already (the web server may be held).
  const inLanguage = (p, lang) => p.evaluate((l) => { window.currentLanguage = l; changeLangs(); }, lang);
  const tab = await context.newPage();
  try {
    for (const [i, name] of ['sign-in', 'sign-out', 'sign-in', 'sign-out'].entries()) {
      const row = `${name} ${i}`;
      const action = actions[name];
      await onPageOf(tab, action.from);
      const languages = i < 2 ? ['de', 'fr', 'en'] : [];
      for (const lang of languages) await inLanguage(tab, lang);
      let second;
      try {
        // A slow step: should the web server carry the action out, it
        // still runs when the page has opened the first time.
        setRules(name === 'sign-in' ? 'RegisterStorageNode delay=3000 times=1\n' : 'UnlinkDevice delay=3000 times=1\n');
        webServer.hold();
        await action.start(tab);
        assert.ok(await waitUntil(() => webServer.waiting() >= 1), `${row}: the action did not come`);
        await tab.keyboard.press('Escape');
        assert.equal(await actionMessage(tab), texts.en, row);
        for (const lang of languages) {
          await inLanguage(tab, lang);
          assert.equal(await actionMessage(tab), texts[lang], `${row}, ${lang}`);
        }
        // Opened again: it waits at the web server with the action.
        const left = await markLeaving(tab);
        const opened = tab.goto(cgiUrl).catch(() => {});
        assert.ok(await waitUntil(() => webServer.waiting() >= 2), `${row}: the page opened again does not wait`);
        await new Promise((r) => setTimeout(r, 1000));
        webServer.goOn();
        await left.arrived();
        await opened;
        // Once it has settled.
        await openedPageShows(tab);
        // Once more.
        await leadsToPage(() => tab.goto(cgiUrl), tab);
        second = await openedPageShows(tab);
      } finally {
        webServer.goOn();
        setRules('');
      }
      assert.ok(await waitUntil(() => webServer.waiting() === 0 && !webServer.runsFrontEnd()), `${row}: requests still under way`);
      const signedIn = / signedIn=yes /.test(journalLines().filter((l) => l.includes(' call ')).at(-1));
      assert.ok((await showsOf(tab, signedIn)).includes(second), `${row}: the NAS ends ${signedIn ? 'signed in' : 'signed out'}, the second page showed "${second}"`);
      // The action, stopped in the browser (the web server may also have
      // dropped it, or broken off the page that waited with it).
      badRequests.splice(0);
    }
  } finally {
    webServer.goOn();
    setRules('');
    await tab.close();
  }
});
