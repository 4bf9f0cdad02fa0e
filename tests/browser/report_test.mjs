// The report page of spectcmp-batch in a real browser: loads the page from
// disk, reads the DOM after its script ran, and drives the table's sorting
// and filtering through Chromium's DevTools protocol (puppeteer-core).
//   node report_test.mjs CHROMIUM INDEX_HTML SCREENSHOT_PNG
import puppeteer from 'puppeteer-core';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';

const [chromium, index, screenshot] = process.argv.slice(2);
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', ...(asRoot ? ['--no-sandbox'] : [])],
});
let failures = 0;
let passes = 0;
async function check(name, body) {
  try {
    await body();
    passes++;
    console.log(`ok: ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAILED: ${name}: ${e.message}`);
  }
}

try {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.setViewport({ width: 1200, height: 900 });
  await page.goto(pathToFileURL(index).href, { waitUntil: 'load' });

  const visible = () => page.$$eval('#pairs tbody tr', (rows) =>
    rows.filter((r) => !r.hidden).map((r) => ({
      name: r.dataset.name, verdict: r.dataset.verdict, maxdiff: Number(r.dataset.maxdiff) })));

  await check('every pair has its row, in suite order', async () => {
    const rows = await visible();
    assert.deepEqual(rows.map((r) => r.name),
      ['same', 'delayed <b>&"x"</b>', 'lowpass', 'missing', 'reversed']);
    assert.deepEqual(rows.map((r) => r.verdict), ['passed', 'passed', 'failed', 'open-error', 'failed']);
    assert.equal(await page.$eval('#shown', (e) => e.textContent), '5 of 5 pairs shown');
  });

  await check('names are text, not markup', async () => {
    const cell = await page.$eval('#pairs tbody tr:nth-child(2) td', (td) => ({
      text: td.textContent, bold: td.querySelector('b') !== null }));
    assert.equal(cell.text, 'delayed <b>&"x"</b>');
    assert.equal(cell.bold, false);
  });

  await check('the summary counts the verdicts', async () => {
    assert.equal(await page.$eval('#count-passed', (e) => e.textContent), '2 passed');
    assert.equal(await page.$eval('#count-failed', (e) => e.textContent), '2 failed');
    assert.equal(await page.$eval('#count-erred', (e) => e.textContent), '1 erred');
  });

  await check('the slowest pairs come first', async () => {
    const listed = await page.$$eval('#slowest li', (items) =>
      items.map((li) => Number(/\(([0-9.]+) s\)$/.exec(li.textContent)[1])));
    const all = await page.$$eval('#pairs tbody tr', (rows) => rows.map((r) => Number(r.dataset.seconds)));
    assert.equal(listed.length, 5);
    assert.deepEqual(listed, [...listed].sort((a, b) => b - a));
    assert.equal(listed[0], Math.round(Math.max(...all) * 1000) / 1000);
    assert.ok(listed[0] > listed[4], `${listed}: one pair takes longer than another`);
  });

  await check("a failing pair's plot is drawn inline", async () => {
    const href = await page.$eval('#pairs tbody tr[data-name="lowpass"] a[href^="#plot-"]', (a) => a.getAttribute('href'));
    const plot = await page.$eval(href, (f) => {
      const svg = f.querySelector('svg');
      const box = svg.getBoundingClientRect();
      return { panels: svg.querySelectorAll('.attempt').length, width: box.width, height: box.height,
               marker: svg.querySelector('.exceeded') !== null };
    });
    assert.ok(plot.panels >= 1, `${plot.panels} panels`);
    assert.ok(plot.width > 300 && plot.height > 100, `drawn ${plot.width} x ${plot.height}`);
    assert.ok(plot.marker, 'the block over the margin is marked');
    assert.equal(await page.$$eval('figure.plot', (f) => f.length), 3);  // lowpass, missing and reversed
  });

  await check('a click on a column sorts by it, a second click reverses', async () => {
    await page.click('th[data-key="maxdiff"]');
    let rows = await visible();
    assert.deepEqual(rows.map((r) => r.maxdiff), [-1, 0, 0, 2, 18]);  // as numbers: 2 before 18
    await page.click('th[data-key="maxdiff"]');
    rows = await visible();
    assert.deepEqual(rows.map((r) => r.maxdiff), [...rows.map((r) => r.maxdiff)].sort((a, b) => b - a));
    assert.equal(rows[0].name, 'lowpass');
    await page.click('th[data-key="name"]');
    rows = await visible();
    assert.deepEqual(rows.map((r) => r.name), [...rows.map((r) => r.name)].sort());
  });

  await check('the filter keeps the rows that match, by name or file', async () => {
    await page.type('#filter', 'lowpass');
    assert.deepEqual((await visible()).map((r) => r.name), ['lowpass']);
    await page.$eval('#filter', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
    await page.type('#filter', 'speech-delayed');
    assert.deepEqual((await visible()).map((r) => r.name), ['delayed <b>&"x"</b>', 'reversed']);
    await page.$eval('#filter', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
  });

  await check('the verdict menu keeps the rows of that verdict', async () => {
    await page.select('#verdict', 'passed');
    assert.deepEqual((await visible()).map((r) => r.verdict), ['passed', 'passed']);
    assert.equal(await page.$eval('#shown', (e) => e.textContent), '2 of 5 pairs shown');
    await page.select('#verdict', '');
    assert.equal((await visible()).length, 5);
  });

  await check('nothing is fetched from a network', async () => {
    assert.deepEqual(requests.filter((u) => !u.startsWith('file:')), []);
  });

  // An address's part that is not valid percent-encoding is left out; the
  // other parts still apply, and sorting and filtering keep working.
  await check('a malformed part of the address is ignored', async () => {
    const errors = [];
    const record = (e) => errors.push(e.message);
    page.on('pageerror', record);
    for (const hash of ['#filter=%&sort=maxdiff&order=descending', '#sort=maxdiff&filter=%E0%A4%A&order=descending',
                        '#filter=%zz&verdict=passed&sort=maxdiff&order=descending']) {
      await page.goto('about:blank');
      await page.goto(pathToFileURL(index).href + hash, { waitUntil: 'load' });
      const rows = await visible();
      const shown = hash.includes('verdict=passed') ? ['passed', 'passed']
                                                    : ['passed', 'passed', 'failed', 'open-error', 'failed'];
      assert.deepEqual([...rows.map((r) => r.verdict)].sort(), [...shown].sort(), hash);
      assert.deepEqual(rows.map((r) => r.maxdiff), [...rows.map((r) => r.maxdiff)].sort((a, b) => b - a), hash);
      assert.equal(await page.$eval('#filter', (e) => e.value), '', hash);
      assert.equal(await page.$eval('#shown', (e) => e.textContent), `${shown.length} of 5 pairs shown`, hash);
    }
    await page.click('th[data-key="name"]');
    assert.deepEqual((await visible()).map((r) => r.name), ['delayed <b>&"x"</b>', 'same']);
    await page.type('#filter', 'same');
    assert.deepEqual((await visible()).map((r) => r.name), ['same']);
    page.off('pageerror', record);
    assert.deepEqual(errors, []);
  });

  if (screenshot) {
    await page.goto('about:blank');
    await page.goto(pathToFileURL(index).href + '#sort=maxdiff&order=descending', { waitUntil: 'load' });
    await page.screenshot({ path: screenshot, fullPage: true });
  }
} finally {
  await browser.close();
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
