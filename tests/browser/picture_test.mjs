// Pictures from shards' results in merged pages, in headless Chromium:
// every page the merge wrote shows its pictures and runs no script of
// theirs, fetches nothing, and shows markup written as text as text; the
// pictures the merge refused, planted into a page by hand, show that the
// check is what keeps them out.
//   node picture_test.mjs CHROMIUM CASES_JSON
// CASES_JSON is what hostile_pictures.py wrote.
import puppeteer from 'puppeteer-core';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [chromium, casesPath] = process.argv.slice(2);
const cases = JSON.parse(readFileSync(casesPath, 'utf8'));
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

// Opens `file`, puts every pair's pictures in, and tells what happened:
// whether a script of a picture ran (it sets the title), the requests
// that were not of files, and the pictures shown.
async function visit(file) {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => { if (!r.url().startsWith('file:')) requests.push(r.url()); });
  page.on('dialog', (d) => d.dismiss());
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  await page.evaluate(() => window.spectcmpReport && window.spectcmpReport.showAll());
  await new Promise((done) => setTimeout(done, 400));
  const seen = await page.evaluate(() => ({
    title: document.title,
    figures: document.querySelectorAll('.pictures figure svg').length,
    said: [...document.querySelectorAll('.pictures text.said')].map((t) => t.textContent),
    images: document.querySelectorAll('img').length,
  }));
  await page.close();
  return { ...seen, requests };
}

try {
  for (const c of cases) {
    await check(c.planted ? c.name : `${c.name}: ${c.accepted ? 'merged' : 'refused'}`, async () => {
      if (!c.planted) {
        if (!c.accepted && c.page !== null) {
          const seen = await visit(c.page);
          assert.fail(`merged with status ${c.status}; in its page the title is '${seen.title}', ` +
                      `requests ${JSON.stringify(seen.requests)}`);
        }
        assert.equal(c.status, c.accepted ? 1 : 2, c.err);
        assert.equal(c.page !== null, c.accepted, 'a page is written when the merge takes the pictures');
        if (!c.accepted) {
          assert.match(c.err, /'plot_svg' is not a picture as spectcmp-batch draws them: [^\n]*\n[\s\S]*spectcmp-batch: nothing was merged\n$/);
          return;
        }
      }
      const seen = await visit(c.page);
      if (c.planted) {
        if (c.does === 'script') {
          assert.equal(seen.title, 'scripted', 'the picture, were it put in, would run its script');
        } else if (c.does === 'fetch') {
          assert.ok(seen.requests.length > 0, 'the picture, were it put in, would fetch from a network');
        }
        console.log(`  ${c.name}: title '${seen.title}', requests ${JSON.stringify(seen.requests)}`);
        return;
      }
      assert.notEqual(seen.title, 'scripted', 'a script of a picture ran');
      assert.deepEqual(seen.requests, []);
      assert.equal(seen.images, 0);
      assert.ok(seen.figures >= 2, `${seen.figures} pictures shown`);
      if (c.name === 'escaped-markup') {
        assert.deepEqual(seen.said, ['</script><img src=x onerror="document.title=\'scripted\'"> & <script>']);
      }
    });
  }
} finally {
  await browser.close();
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 && passes === cases.length ? 0 : 1);
