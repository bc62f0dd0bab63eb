#!/usr/bin/env python3
"""Loads a page in headless Chromium over its DevTools pipe, waits (bounded)
until every given JavaScript condition holds in it, then keeps its DOM and a
screenshot. Exit status 0 when all conditions held, 1 when one did not
within the time limit (its name is printed), 2 when the browser failed."""

import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import select
import time


class Browser:
    """Chromium with --remote-debugging-pipe: it reads commands on its fd 3
    and answers on its fd 4, one JSON message each, ended by a NUL."""

    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [chromium, '--headless', '--disable-gpu', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--user-data-dir=' + profile,
                '--remote-debugging-pipe', 'about:blank']
        # Chromium's sandbox refuses root; other users keep it.
        if os.getuid() == 0:
            args.insert(1, '--no-sandbox')

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b''
        self.next_id = 0
        self.session = None

    def close(self):
        # Asked first, so that the browser's own children end with it.
        try:
            self.session = None
            self.call('Browser.close', time.monotonic() + 5)
        except (TimeoutError, RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)

    def call(self, method, deadline, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if self.session and not method.startswith('Target.'):
            message['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        while True:
            while b'\0' not in self.buffer:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(method + ': no answer in time')
                ready, _, _ = select.select([self.from_browser], [], [], left)
                if not ready:
                    continue
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise RuntimeError('the browser ended')
                self.buffer += chunk
            text, self.buffer = self.buffer.split(b'\0', 1)
            answer = json.loads(text)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise RuntimeError(method + ': ' + json.dumps(answer['error']))
                return answer.get('result', {})

    def open_page(self, url, width, height, deadline):
        targets = self.call('Target.getTargets', deadline)['targetInfos']
        page = next(t for t in targets if t['type'] == 'page')
        self.session = self.call('Target.attachToTarget', deadline, targetId=page['targetId'],
                                 flatten=True)['sessionId']
        self.call('Emulation.setDeviceMetricsOverride', deadline, width=width, height=height,
                  deviceScaleFactor=1, mobile=False)
        self.call('Page.navigate', deadline, url=url)

    def evaluate(self, expression, deadline):
        result = self.call('Runtime.evaluate', deadline, expression=expression,
                           returnByValue=True)
        if 'exceptionDetails' in result:
            return None
        return result['result'].get('value')


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--chromium', required=True)
    parser.add_argument('--url', required=True)
    parser.add_argument('--wait', action='append', default=[], metavar='NAME=EXPRESSION',
                        help='a condition that must become true')
    parser.add_argument('--check', action='append', default=[], metavar='NAME=EXPRESSION',
                        help='a condition that must hold once the waits are met and the page '
                             'has run on for --settle seconds')
    parser.add_argument('--settle', type=float, default=1.0)
    parser.add_argument('--seconds', type=float, default=30)
    parser.add_argument('--dom', help='write the DOM here')
    parser.add_argument('--screenshot', help='write a PNG here')
    parser.add_argument('--size', default='1000x900')
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split('x'))
    deadline = time.monotonic() + args.seconds

    # A child of the browser may still write to its profile as it ends.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser = Browser(args.chromium, profile)
        try:
            browser.open_page(args.url, width, height, deadline)
            for condition in args.wait:
                name, expression = condition.split('=', 1)
                while True:
                    if time.monotonic() >= deadline - 1:
                        print('not met in %g s: %s' % (args.seconds, name))
                        return 1
                    if browser.evaluate('Boolean(' + expression + ')', deadline) is True:
                        break
                    time.sleep(0.1)
                print('met: ' + name)
            if args.check:
                time.sleep(args.settle)
            for condition in args.check:
                name, expression = condition.split('=', 1)
                if browser.evaluate('Boolean(' + expression + ')', deadline) is not True:
                    print('does not hold: ' + name)
                    return 1
                print('holds: ' + name)
            if args.dom:
                with open(args.dom, 'w', encoding='utf-8') as out:
                    out.write(browser.evaluate('document.documentElement.outerHTML', deadline))
            if args.screenshot:
                shot = browser.call('Page.captureScreenshot', deadline, format='png')
                with open(args.screenshot, 'wb') as out:
                    out.write(base64.b64decode(shot['data']))
        except (TimeoutError, RuntimeError, StopIteration, OSError) as e:
            print('browser: %s' % e)
            return 2
        finally:
            browser.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
