// The report page of spectcmp-batch in a real browser: loads the page from
// disk, reads the DOM after its script ran, and drives the table's sorting,
// filtering and pages through Chromium's DevTools protocol (puppeteer-core).
//   node report_test.mjs CHROMIUM INDEX_HTML DOWNLOADED_INDEX_HTML LARGE_INDEX_HTML WIDE_INDEX_HTML
//        LEVELS_INDEX_HTML [SCREENSHOT_PNG [LARGE_PNG [LAPTOP_PNG]]]
// INDEX_HTML is the bundled examples' page (its logs in its folder),
// DOWNLOADED_INDEX_HTML the same folder copied elsewhere, LARGE_INDEX_HTML
// a page of 10,000 pairs, WIDE_INDEX_HTML one of long names in deep
// folders, LEVELS_INDEX_HTML one whose failing pairs failed the level
// comparison too.
import puppeteer from 'puppeteer-core';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [chromium, index, downloaded, large, wide, levels, screenshot, largeScreenshot, laptopScreenshot] =
  process.argv.slice(2);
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

// Opens a page and waits for its script to say it is ready; the time from
// the start of the navigation to then, in milliseconds.
async function open(page, address) {
  await page.goto('about:blank');
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 30000 });
  return page.evaluate(() => window.spectcmpReport.readyAt);
}

const visible = (page) => page.$$eval('#pairs tbody tr', (rows) =>
  rows.filter((r) => !r.hidden).map((r) => ({
    name: r.dataset.name, verdict: r.dataset.verdict, maxdiff: Number(r.dataset.maxdiff),
    severity: r.querySelector('td.severity').textContent, summary: r.querySelector('td.summary').textContent,
    margin: r.cells[2].textContent })));
// A name that would end the page's script if its data held it raw.
const delayed = 'delayed <b>&"x"</b></script ><i>';
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const count = (page, selector) => page.$eval(selector, (e) => Number(/^[0-9]+/.exec(e.textContent)[0]));

try {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.setViewport({ width: 1200, height: 900 });
  await open(page, pathToFileURL(index).href);

  await check('failing pairs come first, the worst first, then erring ones, then passing ones', async () => {
    const rows = await visible(page);
    assert.deepEqual(rows.map((r) => r.name), ['lowpass', 'reversed', 'missing', 'same', delayed]);
    assert.deepEqual(rows.map((r) => r.verdict), ['failed', 'failed', 'open-error', 'passed', 'passed']);
    assert.equal(await text(page, '#shown'), '5 of 5 pairs shown');
  });

  await check('the table has margin, severity and summary columns', async () => {
    const heads = await page.$$eval('#pairs thead th', (ths) => ths.map((th) => th.textContent));
    for (const head of ['margin', 'severity', 'summary']) {
      assert.ok(heads.includes(head), heads.join(', '));
    }
    const [lowpass, reversed, missing] = await visible(page);
    assert.equal(lowpass.margin, '16');
    assert.equal(lowpass.severity, 'passes at \u2265 28 (drop 0)');
    assert.match(lowpass.summary, /^bins [0-9]+-[0-9]+ \([0-9.]+-[0-9.]+ kHz\) counted in A in [0-9]+% of windows, in B in [0-9]+%/);
    assert.match(reversed.severity, /^passes at \u2265 [0-9]+ \(drop 0\)$/);
    assert.match(missing.summary, /^file B: System error : No such file or directory\./);
  });

  await check('names are text, not markup', async () => {
    const cell = await page.$eval('#pairs tbody tr[data-name^="delayed"] td', (td) => ({
      text: td.textContent, bold: td.querySelector('b') !== null }));
    assert.equal(cell.text, delayed);
    assert.equal(cell.bold, false);
  });

  await check('the counts agree with the verdict menu, "failing" taking every failing verdict', async () => {
    assert.equal(await text(page, '#count-passed'), '2 passed');
    assert.equal(await text(page, '#count-failed'), '2 failed');
    assert.equal(await text(page, '#count-erred'), '1 erred');
    for (const [menu, counted] of [['failing', '#count-failed'], ['erring', '#count-erred'], ['passed', '#count-passed']]) {
      await page.select('#verdict', menu);
      assert.equal(await text(page, '#shown'), `${await count(page, counted)} of 5 pairs shown`, menu);
    }
    await page.select('#verdict', '');
    // A count is a link to the rows it counts.
    await page.click('#count-failed');
    await page.waitForFunction(() => document.getElementById('verdict').value === 'failing');
    assert.deepEqual((await visible(page)).map((r) => r.name), ['lowpass', 'reversed']);
    await page.select('#verdict', '');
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

  await check("a failing pair's details: the summary, a closer look, the bins' shares and means, the whole trace",
    async () => {
      const href = await page.$eval('#pairs tbody tr[data-name="lowpass"] a[href^="#pair-"]', (a) => a.getAttribute('href'));
      await page.$eval(href, (e) => e.scrollIntoView());
      await page.waitForFunction((h) => document.querySelector(h + ' .pictures svg') !== null, {}, href);
      const detail = await page.$eval(href, (article) => {
        const parts = [...article.querySelectorAll('p.explain-summary, .pictures > figure, .pictures > table')];
        const figure = (kind) => article.querySelector(`figure.${kind} svg`);
        const around = figure('around');
        const shares = figure('shares');
        const box = around.getBoundingClientRect();
        return {
          order: parts.map((p) => p.tagName === 'P' ? 'summary' : p.tagName === 'TABLE' ? 'drops' : p.className),
          summary: article.querySelector('p.explain-summary').textContent,
          around: { width: box.width, height: box.height, mark: around.querySelector('.exceeded') !== null,
                    unit: around.querySelector('.x-axis').dataset.unit, panels: around.querySelectorAll('.attempt').length },
          bars: { a: shares.querySelectorAll('rect.share.a').length, b: shares.querySelectorAll('rect.share.b').length,
                  frequencies: [...shares.querySelectorAll('text.frequency')].map((t) => t.textContent),
                  high: Number(shares.querySelector('rect.share.a[data-bin="12"]').dataset.share) -
                        Number(shares.querySelector('rect.share.b[data-bin="12"]').dataset.share) },
          means: article.querySelectorAll('figure.means rect.mean').length,
          thresholds: article.querySelectorAll('figure.means .threshold').length,
          traces: figure('trace').querySelectorAll('.attempt').length,
          drops: [...article.querySelectorAll('table.drops tbody tr')].map((tr) => tr.cells[0].textContent),
        };
      });
      assert.deepEqual(detail.order, ['summary', 'around', 'shares', 'means', 'trace', 'drops']);
      assert.equal(detail.summary, (await visible(page))[0].summary);
      assert.ok(detail.around.width > 300 && detail.around.height > 100, `drawn ${detail.around.width} x ${detail.around.height}`);
      assert.ok(detail.around.mark, 'the first window over the margin is marked');
      assert.equal(detail.around.unit, 'seconds');
      assert.equal(detail.around.panels, 1);
      assert.equal(detail.bars.a, 17);
      assert.equal(detail.bars.b, 17);
      assert.equal(detail.bars.frequencies[0], '0');
      assert.equal(detail.bars.frequencies[16], '8.0k');  // 16 kHz speech: bin 16 is 8 kHz
      assert.ok(detail.bars.high > 0.2, `bin 12 counts more often in A (by ${detail.bars.high})`);
      assert.equal(detail.means, 64);
      assert.equal(detail.thresholds, 2);
      assert.equal(detail.traces, 1, 'the trace draws drop 0 alone, compared to its end');
      assert.ok(detail.drops.length >= 1 && detail.drops.every((d) => /^[1-9](\u2013[1-9])?$/.test(d)), detail.drops.join(' '));
    });

  await check('an erring pair shows its message, not a plot', async () => {
    const detail = await page.$eval('#pairs tbody tr[data-name="missing"] a[href^="#pair-"]', (a) => {
      const article = document.querySelector(a.getAttribute('href'));
      return { message: article.querySelector('p.message').textContent, svg: article.querySelector('svg') !== null };
    });
    assert.match(detail.message, /^ERROR : failed Not able to open wav file named '.*missing\.wav' : System error/);
    assert.equal(detail.svg, false);
    assert.equal(await page.$$eval('article.detail', (a) => a.length), 3);  // lowpass, reversed, missing
  });

  for (const [where, address] of [['in its folder', index], ['in a copy of the folder', downloaded]]) {
    await check(`links to the logs are relative and open ${where}`, async () => {
      await open(page, pathToFileURL(address).href);
      const links = await page.$$eval('#pairs tbody a', (as) => as.filter((a) => a.textContent === 'log')
        .map((a) => ({ href: a.getAttribute('href'), name: a.closest('tr').dataset.name })));
      assert.equal(links.length, 5);
      for (const link of links) {
        assert.ok(!link.href.includes(':') && link.href.startsWith('logs/'), link.href);
      }
      const lowpass = links.find((l) => l.name === 'lowpass');
      const target = new URL(lowpass.href, page.url()).href;
      assert.ok(fileURLToPath(target).startsWith(fileURLToPath(new URL('.', page.url()).href)));
      await page.goto(target, { waitUntil: 'load' });
      const shownLog = await page.evaluate(() => document.body.innerText);
      assert.equal(shownLog.trim(), readFileSync(fileURLToPath(target), 'utf8').trim());
      assert.match(shownLog, /^Checking for Margin of Error 16\n/);
    });
  }

  await open(page, pathToFileURL(index).href);
  await check('a click on a column sorts by it, a second click reverses', async () => {
    await page.click('th[data-key="maxdiff"]');
    let rows = await visible(page);
    assert.deepEqual(rows.map((r) => r.maxdiff), [0, 0, 2, 18, -1]);  // as numbers: 2 before 18
    // Rows of one value keep the suite's order, in either direction.
    const ties = (shown) => shown.filter((r) => r.maxdiff === 0).map((r) => r.name);
    assert.deepEqual(ties(rows), ['same', delayed]);
    await page.click('th[data-key="maxdiff"]');
    rows = await visible(page);
    assert.deepEqual(rows.map((r) => r.maxdiff), [...rows.map((r) => r.maxdiff)].sort((a, b) => b - a));
    assert.deepEqual(ties(rows), ['same', delayed]);
    assert.equal(rows[0].name, 'lowpass');
    await page.click('th[data-key="name"]');
    rows = await visible(page);
    assert.deepEqual(rows.map((r) => r.name), [...rows.map((r) => r.name)].sort());
    await page.click('th[data-key="severity"]');
    await page.click('th[data-key="severity"]');
    assert.deepEqual((await visible(page)).slice(0, 2).map((r) => r.name), ['lowpass', 'reversed']);
  });

  await check('a row without a value comes after every row with one, in either order', async () => {
    await open(page, pathToFileURL(index).href);
    for (const key of ['maxdiff', 'severity', 'drop', 'exceeded', 'summary']) {
      for (const order of ['ascending', 'descending']) {
        await open(page, pathToFileURL(index).href + `#sort=${key}&order=${order}`);
        const rows = await page.$$eval('#pairs tbody tr', (trs, k) => trs.map((tr) => {
          const cell = { maxdiff: 6, severity: 3, drop: 5, exceeded: 7, summary: 4 }[k];
          return tr.cells[cell].textContent === '';
        }), key);
        const firstEmpty = rows.indexOf(true);
        assert.ok(firstEmpty < 0 || rows.slice(firstEmpty).every((e) => e), `${key} ${order}: ${rows}`);
      }
    }
    await open(page, pathToFileURL(index).href + '#sort=maxdiff&order=descending');
    assert.deepEqual((await visible(page)).map((r) => r.maxdiff), [18, 2, 0, 0, -1]);
    await open(page, pathToFileURL(index).href + '#sort=maxdiff&order=ascending');
    assert.deepEqual((await visible(page)).map((r) => r.maxdiff), [0, 0, 2, 18, -1]);
  });

  // On a laptop's screen the table fits the window: nothing to scroll
  // sideways, the links' column in view, a path on one line by its file's
  // name (the whole path where the row opens, and in its title).
  await check('at 1366 x 768 the table fits the window, its links in view', async () => {
    await page.setViewport({ width: 1366, height: 768 });
    await open(page, pathToFileURL(wide).href);
    try {
      await laptopScreen();
    } finally {
      await page.setViewport({ width: 1200, height: 900 });
      await open(page, pathToFileURL(index).href);
    }
  });
  async function laptopScreen() {
    const fit = await page.evaluate(() => {
      const row = document.querySelector('#pairs tbody tr');
      const link = row.querySelector('a[href^="#pair-"]');
      const box = link.getBoundingClientRect();
      const file = row.querySelectorAll('td.files .path')[1];  // file B
      return { scroll: document.scrollingElement.scrollWidth, width: window.innerWidth,
               table: document.getElementById('pairs').getBoundingClientRect().right,
               link: { left: box.left, right: box.right, width: box.width },
               rows: [...document.querySelectorAll('#pairs tbody tr')].filter((tr) =>
                 tr.getBoundingClientRect().bottom <= window.innerHeight).length,
               file: file ? file.textContent : null, title: file ? file.closest('[title]').title : '',
               lines: file ? Math.round(file.getBoundingClientRect().height / parseFloat(getComputedStyle(file).lineHeight)) : 0 };
    });
    assert.ok(fit.scroll <= fit.width, `the page is ${fit.scroll} px wide in a window of ${fit.width}`);
    assert.ok(fit.table <= fit.width, `the table ends at ${fit.table} px`);
    assert.ok(fit.link.width > 0 && fit.link.left >= 0 && fit.link.right <= fit.width, JSON.stringify(fit.link));
    assert.equal(fit.file, 'decoded-opus-libopus-1.4-96kbps-vbr-complexity10-lowpassed.wav');
    assert.match(fit.title, /\/speech-female-clean-studio-take03\/decoded-opus-libopus-1\.4-96kbps-vbr-complexity10-lowpassed\.wav\n/);
    assert.equal(fit.lines, 1, `the path takes ${fit.lines} lines`);
    if (laptopScreenshot) {
      await page.screenshot({ path: laptopScreenshot });
    }
    // Opened, the cell shows the whole path.
    await page.click('#pairs tbody tr td.files details:nth-of-type(2) summary');
    const whole = await page.$eval('#pairs tbody tr td.files details:nth-of-type(2)', (d) => d.open ? d.textContent : '');
    assert.match(whole, /\/encoder-round-trips\/opus-libopus-1\.4-96kbps-vbr-complexity10\/speech-female-clean-studio-take03\/decoded-/);
    console.log(`at 1366 x 768: ${fit.rows} rows in the first screen`);
  }

  // The map of level differences: in a details element of its own, put in
  // as that opens, not at load nor as it comes into view.
  await check("a pair's map of level differences is put in as its details open, not before", async () => {
    await open(page, pathToFileURL(levels).href);
    try {
      await levelsMaps();
    } finally {
      await page.setViewport({ width: 1200, height: 900 });
      await open(page, pathToFileURL(index).href);
    }
  });
  async function levelsMaps() {
    const state = () => page.evaluate(() => [...document.querySelectorAll('details.levels-map')].map((d) => ({
      pair: d.closest('article').querySelector('h3').firstChild.textContent.trim(), open: d.open,
      summary: d.querySelector('summary').textContent, maps: d.querySelectorAll('svg').length,
      source: document.getElementById('levels-' + d.closest('article').dataset.position) !== null })));
    // At load, no map is in the page (its details element comes with the
    // pair's other pictures, as they come near the view), while the maps'
    // sources are.
    assert.equal(await page.$$eval('script[id^="levels-"]', (s) => s.length), 2);
    assert.equal(await page.$$eval('svg.spectcmp-levels-map', (s) => s.length), 0);
    // Every detail scrolled into view: the pictures and the maps' details
    // come in, the maps do not.
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForFunction(() => document.querySelectorAll('details.levels-map').length === 2 &&
      document.querySelector('article.detail .pictures svg') !== null);
    let maps = await state();
    assert.deepEqual(maps.map((m) => m.pair), ['levels-alone', 'lowpass']);  // the first order: worst first
    assert.ok(maps.every((m) => !m.open && m.maps === 0 && m.source && m.summary === 'level difference map'),
      JSON.stringify(maps));
    await page.$eval('details.levels-map', (d) => d.scrollIntoView());
    await page.click('details.levels-map summary');
    await page.waitForFunction(() => document.querySelector('details.levels-map svg') !== null);
    maps = await state();
    assert.deepEqual(maps.map((m) => [m.open, m.maps, m.source]), [[true, 1, false], [false, 0, true]]);
    const map = await page.$eval('details.levels-map svg', (svg) => ({
      cls: svg.getAttribute('class'), over: svg.querySelectorAll('rect.over').length,
      width: svg.getBoundingClientRect().width }));
    assert.equal(map.cls, 'spectcmp-levels-map');
    assert.ok(map.over > 0, 'cells beyond the tolerance are marked');
    assert.ok(map.width > 300, `drawn ${map.width} px wide`);
    // Closed and opened again, it is there once.
    await page.click('details.levels-map summary');
    await page.click('details.levels-map summary');
    assert.deepEqual((await state()).map((m) => m.maps), [1, 0]);
    // Opened, the page still fits a laptop's window.
    await page.setViewport({ width: 1366, height: 768 });
    const [scroll, width] = await page.evaluate(() => [document.scrollingElement.scrollWidth, window.innerWidth]);
    assert.ok(scroll <= width, `at 1366 px the page is ${scroll} px wide with a map open`);
  }

  await check('the filter keeps the rows that match, by name or file', async () => {
    await page.type('#filter', 'lowpass');
    assert.deepEqual((await visible(page)).map((r) => r.name), ['lowpass']);
    await page.$eval('#filter', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
    await page.type('#filter', 'speech-delayed');
    assert.deepEqual((await visible(page)).map((r) => r.name).sort(), [delayed, 'reversed']);
    await page.$eval('#filter', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
  });

  await check('the verdict menu keeps the rows of that verdict', async () => {
    await page.select('#verdict', 'passed');
    assert.deepEqual((await visible(page)).map((r) => r.verdict), ['passed', 'passed']);
    assert.equal(await text(page, '#shown'), '2 of 5 pairs shown');
    await page.select('#verdict', '');
    assert.equal((await visible(page)).length, 5);
  });

  await check('nothing is fetched from a network', async () => {
    assert.deepEqual(requests.filter((u) => !u.startsWith('file:') && u !== 'about:blank'), []);
  });

  // An address's part that is not valid percent-encoding is left out; the
  // other parts still apply, and sorting and filtering keep working.
  await check('a malformed part of the address is ignored', async () => {
    const errors = [];
    const record = (e) => errors.push(e.message);
    page.on('pageerror', record);
    for (const hash of ['#filter=%&sort=maxdiff&order=descending', '#sort=maxdiff&filter=%E0%A4%A&order=descending',
                        '#filter=%zz&verdict=passed&sort=maxdiff&order=descending']) {
      await open(page, pathToFileURL(index).href + hash);
      const rows = await visible(page);
      const shown = hash.includes('verdict=passed') ? ['passed', 'passed']
                                                    : ['passed', 'passed', 'failed', 'open-error', 'failed'];
      assert.deepEqual([...rows.map((r) => r.verdict)].sort(), [...shown].sort(), hash);
      assert.deepEqual(rows.map((r) => r.maxdiff), [...rows.map((r) => r.maxdiff)].sort((a, b) => b - a), hash);
      assert.equal(await page.$eval('#filter', (e) => e.value), '', hash);
      assert.equal(await text(page, '#shown'), `${shown.length} of 5 pairs shown`, hash);
    }
    await page.click('th[data-key="name"]');
    assert.deepEqual((await visible(page)).map((r) => r.name), [delayed, 'same']);
    await page.type('#filter', 'same');
    assert.deepEqual((await visible(page)).map((r) => r.name), ['same']);
    page.off('pageerror', record);
    assert.deepEqual(errors, []);
  });

  if (screenshot) {
    // The first screen and the first failing pair's details, every picture in.
    await page.setViewport({ width: 1200, height: 900 });
    await open(page, pathToFileURL(index).href);
    await page.addStyleTag({ content: '.detail { content-visibility: visible; }' });
    await page.evaluate(() => window.spectcmpReport.showAll());
    const end = await page.$eval('article.detail', (a) => a.getBoundingClientRect().bottom + window.scrollY);
    await page.screenshot({ path: screenshot, clip: { x: 0, y: 0, width: 1200, height: Math.ceil(end) + 10 },
                            captureBeyondViewport: true });
  }

  // 10,000 pairs: the page is ready in a time that stays usable, shows a
  // page of rows at a time, and sorts and filters all of them.
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const ready = await open(page, pathToFileURL(large).href);
  console.log(`10,000 pairs: ready ${Math.round(ready)} ms after the navigation started`);
  await check('a page of 10,000 pairs is ready, a hundred rows at a time', async () => {
    assert.ok(ready < 10000, `ready after ${ready} ms`);
    assert.equal((await visible(page)).length, 100);
    assert.equal(await text(page, '#shown'), '10000 of 10000 pairs shown');
    assert.equal(await text(page, '#page'), 'page 1 of 100 (rows 1\u2013100)');
    const first = await visible(page);
    assert.ok(first.every((r) => r.verdict === 'failed' || r.verdict === 'failed-length'), 'failing pairs first');
    await page.click('#next');
    assert.equal(await text(page, '#page'), 'page 2 of 100 (rows 101\u2013200)');
    await page.setViewport({ width: 1366, height: 768 });
    const [scroll, width] = await page.evaluate(() => [document.scrollingElement.scrollWidth, window.innerWidth]);
    assert.ok(scroll <= width, `at 1366 px the page is ${scroll} px wide`);
    await page.setViewport({ width: 1200, height: 900 });
  });
  await check('a page of 10,000 pairs sorts and filters', async () => {
    const timed = async (what, act) => {
      const start = Date.now();
      await act();
      const took = Date.now() - start;
      console.log(`10,000 pairs: ${what} in ${took} ms`);
      assert.ok(took < 5000, `${what} took ${took} ms`);
    };
    await timed('sorted by name', () => page.click('th[data-key="name"]'));
    assert.deepEqual((await visible(page)).slice(0, 3).map((r) => r.name), ['p00000', 'p00001', 'p00002']);
    await timed('sorted by name, reversed', () => page.click('th[data-key="name"]'));
    assert.equal((await visible(page))[0].name, 'p09999');
    await timed('filtered to failing', () => page.select('#verdict', 'failing'));
    const failing = await count(page, '#count-failed');
    assert.equal(await text(page, '#shown'), `${failing} of 10000 pairs shown`);
    assert.ok((await visible(page)).every((r) => r.verdict === 'failed' || r.verdict === 'failed-length'));
    await timed('filtered by name', () => page.type('#filter', 'p0999'));
    assert.ok((await visible(page)).every((r) => r.name.startsWith('p0999')));
    assert.deepEqual(errors, []);
  });
  await check('every row of a page of 10,000 pairs can be reached, and page=N of the address opens page N',
    async () => {
      await open(page, pathToFileURL(large).href + '#verdict=failing');
      const failing = await count(page, '#count-failed');
      const pages = Math.ceil(failing / 100);
      assert.ok(failing % 100 !== 0, `${failing} failing pairs fill their last page`);
      assert.equal(await text(page, '#page'), `page 1 of ${pages} (rows 1\u2013100)`);
      await open(page, pathToFileURL(large).href + `#verdict=failing&page=${pages}`);
      assert.equal(await text(page, '#page'), `page ${pages} of ${pages} (rows ${100 * (pages - 1) + 1}\u2013${failing})`);
      assert.equal((await visible(page)).length, failing - 100 * (pages - 1));
      await open(page, pathToFileURL(large).href + '#page=2');
      assert.equal(await text(page, '#page'), 'page 2 of 100 (rows 101\u2013200)');
      assert.deepEqual(errors, []);
    });
  if (largeScreenshot) {
    await open(page, pathToFileURL(large).href);
    await page.screenshot({ path: largeScreenshot });
  }
} finally {
  await browser.close();
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
