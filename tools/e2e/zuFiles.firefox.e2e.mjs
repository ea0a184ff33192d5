// Browser test of the zuFiles demo in Firefox ESR (Debian's firefox-esr,
// driven by puppeteer-core over WebDriver BiDi), in a window of its own
// under Xvfb so that a real Esc key, from xdotool, reaches the browser as a
// person's does: Firefox then stops a page's navigation itself, and reports
// it to the page through no event of the navigation API. run_e2e.sh starts
// the demo and passes its settings (demo.mjs). The steps share one browser
// and build on each other, in file order; the texts are English.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  startUrl, cgiUrl, user, password, WAIT, setRules, journalLines, callsSince, linesSince, waitUntil, expectCalls,
  webServer, readyHeld, readyHeldMs, readyHeldEverywhereMs,
} from './demo.mjs';

const require = createRequire(path.join(process.env.E2E_WORK, 'package.json'));
const puppeteer = require('puppeteer-core');

let browser;

// A tab of the test's own: its long timers (10 s and more: the pages' wait
// for an answer that never comes) never run, so that only the pages'
// at-once paths can free them; without fetch when `noFetch` (the pages then
// post their forms as pages); its pages' ready handlers held back `readyMs`
// longer (readyHeld), as on a slow machine.
async function newTab(noFetch = false, readyMs = readyHeldEverywhereMs) {
  const tab = await browser.newPage();
  tab.setDefaultTimeout(WAIT);
  await tab.evaluateOnNewDocument((off) => {
    const realSet = window.setTimeout.bind(window);
    window.setTimeout = (fn, ms, ...args) => (ms >= 10000 ? 0 : realSet(fn, ms, ...args));
    if (off) window.fetch = undefined;
  }, noFetch);
  await tab.evaluateOnNewDocument(readyHeld, { ms: readyMs });
  await tab.bringToFront();
  return tab;
}

// Opens `url` in `tab` and waits until its scripts have run: the page
// script, last on both pages, marks the end of the page's ready handlers
// (zuFilesReady), which jQuery may run after the load event.
async function open(tab, url) {
  await tab.goto(url);
  await tab.waitForFunction(() => document.readyState === 'complete' && window.zuFilesReady === true);
}

// Runs `action`, which takes `tab` to another page of the app, and waits
// until that page has loaded and its scripts have run (the page left is
// marked, so that it is not taken for the new one, even at the same
// address).
async function leadsToPage(tab, action) {
  await tab.evaluate(() => { window.__e2eLeft = true; });
  await action();
  await tab.waitForFunction(() => window.__e2eLeft === undefined && window.zuFilesReady === true, { timeout: WAIT });
}
// A click on the sync folder's "Turn off", and the page that follows.
function switchOff(tab) {
  return leadsToPage(tab, () => Promise.all([tab.waitForNavigation({ timeout: WAIT }), tab.click('#syncOff')]));
}

// Esc, pressed on the keyboard of the browser's window.
function pressEsc() {
  const win = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Mozilla Firefox'], { encoding: 'utf8' })
    .split('\n').filter(Boolean)[0];
  assert.ok(win, 'no window of the browser');
  execFileSync('xdotool', ['windowfocus', '--sync', win, 'key', 'Escape']);
}

// What the page of `tab` shows of its action, once the page has settled:
// its ready handlers have run, and no action is under way there (after a
// sign-out, the start page's check has ended).
async function shown(tab) {
  await tab.waitForFunction(() => window.zuFilesReady === true && zuFilesAction === null, { timeout: WAIT });
  return tab.evaluate(() => {
    const start = document.querySelector('#signinForm') !== null;
    const box = document.querySelector(start ? '#message' : '#actionStatus');
    return {
      busy: zuFilesAction !== null,
      box: box && !box.hidden ? [box.textContent, box.getAttribute('role')] : null,
      buttons: [...document.querySelectorAll(start ? '#signin' : '#tandrelForm button')].map((b) => b.disabled),
      path: window.location.pathname,
    };
  });
}

async function signIn(tab) {
  await open(tab, startUrl);
  await tab.type('#userName', user);
  await tab.type('#password', password);
  await leadsToPage(tab, () => Promise.all([tab.waitForNavigation(), tab.click('#signin')]));
  assert.equal(await tab.$eval('#account', (a) => a.textContent), user);
}

// Signs out from the signed-in page in `tab`: what the start page that
// follows says, once it has checked that the NAS is signed out.
async function signOut(tab) {
  await tab.hover('#account');
  await leadsToPage(tab, () => Promise.all([tab.waitForNavigation(), tab.click('#signout')]));
  return (await shown(tab)).box;
}

before(async () => {
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: false,
    protocol: 'webDriverBiDi',
    extraPrefsFirefox: { 'intl.accept_languages': 'en' },
  });
  const tab = await newTab();
  await signIn(tab);
  await tab.close();
});

after(async () => {
  if (browser) await browser.close();
});

test('Firefox: a switch of the sync folder stopped with Esc frees the page at once, sent in the background or posted as a page; the switch made next is the one that stands', async () => {
  // The daemon holds its answer (GetSyncState, the call that asks whether
  // the sync folder is on) until the front end gives up on it; the person
  // presses Esc meanwhile. The page is free at once, saying that no answer
  // came (an answer would have taken the tab to the page that follows).
  // The stopped switch goes on at the NAS: there, after the held call, it
  // takes the folder for off and switches it on. The person then switches
  // the folder off: that switch waits until the first one has ended, so its
  // answer is the signed-in page, late, and the folder stays off.
  for (const noFetch of [false, true]) {
    const way = noFetch ? 'page' : 'background';
    const tab = await newTab(noFetch);
    try {
      await open(tab, cgiUrl);
      setRules('GetSyncState action=hang times=1\n');
      const mark = journalLines().length;
      await tab.click('#syncOn');
      // The NAS has the switch.
      assert.ok(await waitUntil(() => callsSince(mark).includes('GetSystemState')), way);
      pressEsc();
      const now = await shown(tab);
      assert.deepEqual(now, {
        busy: false,
        box: [await tab.evaluate(() => window.MsgSwitchNoAnswer), 'alert'],
        buttons: [false, false],
        path: '/cgi-bin/zuFiles.cgi',
      }, way);
      await switchOff(tab);
      assert.equal(await tab.$eval('#account', (a) => a.textContent), user, way);
      // The stopped switch on, then the switch off (whose answer, sent in
      // the background, is followed by the page).
      await expectCalls(mark, ['GetSystemState', 'GetSyncState', 'UpdateSyncSettings',
        'GetSystemState', 'UpdateSyncSettings', ...(noFetch ? [] : ['GetSystemState'])]);
      const switches = linesSince(mark).filter((l) => l.includes(' call UpdateSyncSettings '));
      assert.match(switches[0], /enable_sync_feature: true/, way);
      assert.match(switches[1], /enable_sync_feature: false/, way);
      assert.match(switches[1], /syncFolder=off/, way);
    } finally {
      setRules('');
      await tab.close();
    }
  }
});

test('Firefox: a switch stopped with Esc while the web server is held; the page, reloaded and opened, switches the folder again, and that switch stands', async () => {
  // The web server is held, as a stalled one is, while the switch and then
  // the reload wait for it; once it goes on, it takes them up in an order
  // of its own. As the page's message tells the owner, the reloaded page,
  // once it has opened, switches the folder off: once every request has
  // ended, that is the last switch carried out.
  for (const noFetch of [false, true]) {
    const way = noFetch ? 'page' : 'background';
    const tab = await newTab(noFetch);
    try {
      await open(tab, cgiUrl);
      await switchOff(tab);
      const mark = journalLines().length;
      webServer.hold();
      try {
        await tab.click('#syncOn');
        assert.ok(await waitUntil(() => webServer.waiting() >= 1), `${way}: the switch did not come`);
        pressEsc();
        assert.deepEqual((await shown(tab)).box, [await tab.evaluate(() => window.MsgSwitchNoAnswer), 'alert'], way);
        await leadsToPage(tab, async () => {
          const reloaded = tab.reload({ timeout: WAIT }).catch(() => {});
          assert.ok(await waitUntil(() => webServer.waiting() >= 2), `${way}: the reload does not wait for the web server`);
          webServer.goOn();
          await reloaded;
        });
      } finally {
        webServer.goOn();
      }
      await switchOff(tab);
      assert.ok(await waitUntil(() => webServer.waiting() === 0 && !webServer.runsFrontEnd()),
        `${way}: requests still under way`);
      const switches = linesSince(mark).filter((l) => l.includes(' call UpdateSyncSettings '));
      assert.match(switches.at(-1), /enable_sync_feature: false.* syncFolder=off /, `${way}: ${switches.length} switches`);
    } finally {
      await tab.close();
    }
  }
});

test('Firefox: a sign-in posted as a page and stopped with Esc frees the form at once', async () => {
  // Signed out first; the daemon holds the Login's answer until the front
  // end gives up on it.
  const tab = await newTab(true);
  try {
    await open(tab, cgiUrl);
    assert.deepEqual(await signOut(tab), ['You are signed out.', 'status']);
    setRules('Login action=hang times=1\n');
    const mark = journalLines().length;
    await tab.type('#userName', user);
    await tab.type('#password', password);
    await tab.click('#signin');
    await tab.waitForFunction(() => zuFilesAction !== null);
    pressEsc();
    const now = await shown(tab);
    assert.deepEqual(now, {
      busy: false,
      box: [await tab.evaluate(() => window.MsgNoAnswer), 'alert'],
      buttons: [false],
      path: '/zuFiles/index.html',
    });
    assert.equal(await tab.$eval('#password', (p) => p.value), '');
    // The stopped sign-in goes on at the NAS until the front end gives up
    // on the held Login; the next sign-in waits for it (a NAS busy for
    // longer would answer it with ret=409).
    assert.ok(await waitUntil(() => journalLines().slice(mark).some((l) => l.includes(' hang Login ended'))),
      'the stopped sign-in did not end');
  } finally {
    setRules('');
    await tab.close();
  }
});

test('Firefox: after a sign-out that the daemon refused, the start page says that the NAS is still signed in', async () => {
  // The pages' ready handlers are held back, as on a slow machine: the
  // start page starts its check well after it has loaded.
  for (const noFetch of [false, true]) {
    const way = noFetch ? 'page' : 'background';
    const tab = await newTab(noFetch, readyHeldMs);
    try {
      await signIn(tab);
      setRules('Logout appStatus=-14200 times=1\n');
      const mark = journalLines().length;
      assert.deepEqual(await signOut(tab), [
        `When this page checked, the NAS was signed in to the account ${user}: the sign-out did not take effect, or the account was signed in again since. Open your zuFiles page and, if it still shows the account, sign out again.`,
        'alert'], way);
      await expectCalls(mark, ['GetSystemState', 'UnlinkDevice', 'Logout', 'GetSystemState']);
    } finally {
      setRules('');
      await tab.close();
    }
  }
});

test('Firefox: the page opened again at once after a sign-in or a sign-out stopped with Esc shows what the NAS comes to', async () => {
  // The daemon holds the sign-in's LinkDevice until the front end gives up
  // on it (then it signs the account out again), or answers the sign-out's
  // UnlinkDevice after 15 s. Esc 2 s after the click, and the zuFiles page
  // opened at once: it waits for the action, which still runs on the NAS,
  // and shows what it leaves: signed out, both times. The pages' ready
  // handlers are held back, as on a slow machine.
  const tab = await newTab(false, readyHeldMs);
  try {
    for (const [name, rule] of [['sign-in', 'LinkDevice action=hang times=1'], ['sign-out', 'UnlinkDevice delay=15000 times=1']]) {
      await open(tab, cgiUrl);
      if (name === 'sign-in') {
        if (await tab.$('#account')) {
          assert.deepEqual(await signOut(tab), ['You are signed out.', 'status'], name);
        }
      } else if (!(await tab.$('#account'))) {
        await signIn(tab);
      }
      const mark = journalLines().length;
      try {
        setRules(`${rule}\n`);
        if (name === 'sign-in') {
          await tab.type('#userName', user);
          await tab.type('#password', password);
          await tab.click('#signin');
        } else {
          await tab.hover('#account');
          await tab.click('#signout');
        }
        await new Promise((r) => setTimeout(r, 2000));
        pressEsc();
        assert.deepEqual((await shown(tab)).box, [await tab.evaluate(() => window.MsgNoAnswer), 'alert'], name);
        assert.ok(webServer.runsFrontEnd(), `${name}: the action ended within 2 s`);
        await open(tab, cgiUrl);
        assert.deepEqual((await shown(tab)).box, [await tab.evaluate(
          (n) => (n === 'sign-in' ? window.MsgNotSignedIn : window.MsgSignedOut), name), 'status'], name);
      } finally {
        setRules('');
      }
      assert.ok(await waitUntil(() => !webServer.runsFrontEnd()), `${name}: the front end still runs`);
      assert.match(linesSince(mark).at(-1), / signedIn=no /, name);
    }
    await signIn(tab);
  } finally {
    setRules('');
    await tab.close();
  }
});
