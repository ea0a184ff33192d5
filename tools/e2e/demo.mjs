// What the browser tests share: the demo's settings that run_e2e.sh passes
// in the environment, the daemon stand-in's rules and journal, and waiting.
//   E2E_URL       the start page's address
//   E2E_JOURNAL   the daemon stand-in's journal (one line per call)
//   E2E_USER, E2E_PASSWORD   the demo account (the name holds markup)
//   E2E_SHOTS     folder for the screenshots
//   E2E_WORK      folder whose node_modules holds the browser drivers
//   E2E_RULES     the stand-in's rules file (read on every call)
//   E2E_LANG_DIR  the folder of the pages' language files
//   E2E_HOLD_READY_MS  optional: the pages' ready handlers held back this
//                 long on every page of every step (readyHeld), as on a
//                 slow machine; some steps hold them in any case
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const startUrl = process.env.E2E_URL;
export const origin = new URL(startUrl).origin;
export const cgiUrl = `${origin}/cgi-bin/zuFiles.cgi`;
export const user = process.env.E2E_USER;
export const password = process.env.E2E_PASSWORD;
const journalPath = process.env.E2E_JOURNAL;
const rulesPath = process.env.E2E_RULES;

// How long a step may wait for the pages before it fails: no promise of the
// pages, only room for a busy machine (a sign-in alone takes 3 s of pauses).
export const WAIT = 60000;

// ---- the pages, as a slow machine runs them ----
// jQuery runs a page's ready handlers asynchronously after DOMContentLoaded,
// and may run them after the load event: a test reads a page only once it
// has settled (zuFilesReady, and no action under way). A script for each
// new document of a tab, before the page's own (Playwright's addInitScript,
// Puppeteer's evaluateOnNewDocument), that holds the page's ready handlers
// back `ms` longer, on every page, or only on the page at the path `at`:
// jQuery is held as it defines itself.
export function readyHeld({ ms, at }) {
  if (!(ms > 0) || (at && window.location.pathname !== at)) return;
  let jq;
  Object.defineProperty(window, 'jQuery', {
    configurable: true,
    get: () => jq,
    set: (v) => {
      jq = v;
      if (v && v.holdReady) {
        v.holdReady(true);
        setTimeout(() => v.holdReady(false), ms);
      }
    },
  });
}
// How long the steps that hold them do (and every step, with
// E2E_HOLD_READY_MS).
export const readyHeldMs = 1500;
export const readyHeldEverywhereMs = Number(process.env.E2E_HOLD_READY_MS || 0);

// The stand-in's rules, written as a new file and renamed into place.
export function setRules(text) {
  fs.writeFileSync(`${rulesPath}.tmp`, text);
  fs.renameSync(`${rulesPath}.tmp`, rulesPath);
}

// ---- the demo's web server ----
// Held as a stalled one is (a NAS's, while a disk spins up), by the process
// id that the demo writes beside the journal: it then takes up no request
// until it goes on. What waits for it is seen in the kernel's table of this
// machine's TCP sockets: a connection to its port holding a request's bytes
// that it has not read (one not yet accepted, or one whose browser has left,
// too; a connection's end alone counts as one byte there).
export const webServer = {
  pid: () => Number(fs.readFileSync(path.join(path.dirname(journalPath), 'lighttpd.pid'), 'utf8')),
  hold() { process.kill(this.pid(), 'SIGSTOP'); },
  goOn() { process.kill(this.pid(), 'SIGCONT'); },
  waiting() {
    const port = Number(new URL(startUrl).port);
    return fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1).filter((line) => {
      // sl local_address rem_address st tx_queue:rx_queue ...
      const f = line.trim().split(/\s+/);
      return f.length > 4 && parseInt(f[1].split(':')[1], 16) === port
        && f[3] !== '0A' && parseInt(f[4].split(':')[1], 16) > 16;
    }).length;
  },
  // Whether it still runs the web front end for a request (one that the
  // page stopped goes on at the NAS).
  runsFrontEnd() {
    try {
      execFileSync('pgrep', ['-P', String(this.pid()), '-x', 'zuFiles.cgi'], { stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  },
};

// ---- the daemon's journal ----
export function journalLines() {
  return fs.readFileSync(journalPath, 'utf8').split('\n').filter(Boolean);
}
// The methods called since a mark (a line count), in order.
export function callsSince(mark) {
  return journalLines().slice(mark)
    .map((l) => / call (\w+) /.exec(l)).filter(Boolean).map((m) => m[1]);
}
export function linesSince(mark) {
  return journalLines().slice(mark).filter((l) => l.includes(' call '));
}

// Polls `check` until it returns something true, within WAIT; returns
// what it returned last.
export async function waitUntil(check) {
  const deadline = Date.now() + WAIT;
  let got = await check();
  while (!got && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 20));
    got = await check();
  }
  return got;
}

// Waits for `promise` for at most `ms`: past that, fails saying what did
// not come.
export async function within(what, promise, ms = WAIT) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: not within ${ms / 1000} s`)), ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// The journal is written before each answer is sent, so it is complete once
// the browser has the page. A request whose answer the browser does not
// wait for (one the person stopped) may still be going on: its calls are
// waited for, within WAIT, until there are as many as expected.
export async function expectCalls(mark, expected) {
  const got = await waitUntil(() => {
    const calls = callsSince(mark);
    return calls.length >= expected.length && calls;
  }) || callsSince(mark);
  assert.deepEqual(got, expected);
}
