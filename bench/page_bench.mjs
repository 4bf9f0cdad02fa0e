// Loads a report page RUNS times in headless Chromium and prints the
// medians: from the start of the navigation to the page's script saying it
// is ready, a sort of the whole table by a click, and a filter by verdict.
//   node page_bench.mjs CHROMIUM INDEX_HTML RUNS
import puppeteer from 'puppeteer-core';
import { pathToFileURL } from 'node:url';

const [chromium, index, runsText] = process.argv.slice(2);
const runs = Math.max(1, Number(runsText) || 5);
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await puppeteer.launch({
  executablePath: chromium, headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', ...(asRoot ? ['--no-sandbox'] : [])],
});
const median = (v) => { const s = [...v].sort((a, b) => a - b); const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2; };
const ready = [], sorted = [], filtered = [];
try {
  for (let r = 0; r < runs; r++) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1200, height: 900 });
    await page.goto(pathToFileURL(index).href, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    ready.push(await page.evaluate(() => window.spectcmpReport.readyAt));
    sorted.push(await page.evaluate(() => {
      const start = performance.now();
      document.querySelector('th[data-key="maxdiff"]').click();
      return performance.now() - start;
    }));
    filtered.push(await page.evaluate(() => {
      const start = performance.now();
      const menu = document.getElementById('verdict');
      menu.value = 'failing';
      menu.dispatchEvent(new Event('change'));
      return performance.now() - start;
    }));
    await page.close();
  }
} finally {
  await browser.close();
}
console.log(`the page of 10,000 pairs in headless Chromium, medians of ${runs} loads:`);
console.log(`  ready ${median(ready).toFixed(0)} ms after the navigation started` +
            ` (${Math.min(...ready).toFixed(0)}-${Math.max(...ready).toFixed(0)} ms)`);
console.log(`  sorted by max_diff in ${median(sorted).toFixed(0)} ms, filtered to failing in ${median(filtered).toFixed(0)} ms`);
