// The browser test of settings-host's live page: starts learnerd and settings-host with the test
// pane on a fresh root, opens the start address in headless Chromium (Debian's, driven by
// playwright-core; no browser is downloaded), waits for the daemon's row, types a name, taps the
// button, checks the alert and saves a screenshot.
//
//     node live-page.mjs LEARNERD SETTINGS_HOST TEST_PANE SCREENSHOT
//
// Exits 77 (skipped) when Chromium or playwright-core is not installed.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

const [learnerd, host, pane, screenshot] = process.argv.slice(2);
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
let playwright;
try {
  playwright = await import('playwright-core');
} catch {
  console.log('playwright-core is not installed (npm ci in tests/browser): skipped');
  process.exit(77);
}
if (!existsSync(chromium)) {
  console.log(`no Chromium at ${chromium}: skipped`);
  process.exit(77);
}

const root = mkdtempSync(join(tmpdir(), 'live-page-'));
const runtime = join(root, 'run');
mkdirSync(runtime, { mode: 0o700 });
const env = { ...process.env, LEARNERD_ROOT: join(root, 'root'), LEARNERD_RUNTIME_DIR: runtime, SETTINGS_HOST_PORT: '0' };
delete env.LEARNERD_TABLET;
mkdirSync(env.LEARNERD_ROOT, { mode: 0o700 });
env.LEARNERD_ENTITLEMENTS = join(env.LEARNERD_ROOT, 'Entitlements.plist');
writeFileSync(env.LEARNERD_ENTITLEMENTS, `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Rules</key><array><dict>
<key>UID</key><integer>${process.getuid()}</integer>
<key>Executable</key><string>${host}</string>
<key>Entitlements</key><dict><key>com.quillon.learnerd-access</key><true/></dict>
</dict></array></dict></plist>
`, { mode: 0o644 });

const children = [];
function start(program, args) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(child);
  return child;
}
function stopAll() {
  for (const child of children) child.kill('SIGTERM');
}
const deadline = setTimeout(() => {
  console.error('timed out');
  stopAll();
  process.exit(1);
}, 60000);

let browser;
try {
  start(learnerd, []);
  const settings = start(host, [pane]);
  const url = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: settings.stdout });
    lines.on('line', (line) => {
      const found = line.match(/open (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/);
      if (found) resolve(found[1]);
    });
    settings.on('exit', (code) => reject(new Error(`settings-host ended with ${code}`)));
  });

  browser = await playwright.chromium.launch({ executablePath: chromium, headless: true, args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu'] });
  const page = await browser.newPage();
  await page.goto(url);
  // The daemon's own description reaches the first row once the proxy has connected.
  for (let tries = 0; !(await page.content()).includes('Browser: OFF'); ++tries) {
    if (tries > 100) throw new Error('the daemon row never showed the daemon state');
    await page.waitForTimeout(100);
    await page.reload();
  }
  await page.fill('input[name=text]', 'Ann <Lee>');
  await Promise.all([page.waitForNavigation(), page.press('input[name=text]', 'Enter')]);
  await Promise.all([page.waitForNavigation(), page.click('button.row:has-text("Greet")')]);
  const text = await page.textContent('body');
  if (!text.includes('Hello, Ann <Lee>!')) throw new Error(`no greeting in: ${text}`);
  mkdirSync(dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`screenshot: ${screenshot}`);
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  stopAll();
  clearTimeout(deadline);
  rmSync(root, { recursive: true, force: true });
}
