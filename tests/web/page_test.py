#!/usr/bin/env python3
"""The browser page in headless Chromium, opened from file://, against the program.

Feeds the page the bundled examples and a few fixtures, and compares what it
lists with `sondrel --probe` and every file it downloads (each WAVE file, with
the high-pass and exact, at 8000 and 6000 Hz; the ZIP of them all; the VOX
prompts of its encoder at 8000 and 6000 Hz) with the program's own output for
the same input, byte for byte. Fails on any request that leaves the page's own
folder, on a missing or loose Content-Security-Policy, on an error in the
page, or on a blank waveform or spectrogram in the screenshot it keeps.

Drives Chromium over its DevTools protocol on a pipe (--remote-debugging-pipe):
Python's standard library alone, nothing to install beside Debian's chromium.

usage: page_test.py SONDREL WEB_DIR SOURCE_DIR WORK_DIR [--measure]
"""

import base64
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import time
import wave
import zipfile
import zlib
from pathlib import Path

# The page's numbers for the formats of -f.
FORMAT_NUMBERS = {'adpcm': 0, 'mulaw': 1, 'alaw': 2, 'pcm8': 3, 'pcm16': 4, 'adpcm-swapped': 5}
# Chromium holds back a page's downloads after this many.
DOWNLOADS_PER_PAGE = 10
TIMEOUT = int(os.environ.get("PAGE_TEST_TIMEOUT", "60"))


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


class Browser:
    """Chromium on a DevTools pipe: commands, and the events they bring."""

    def __init__(self, profile):
        to_chrome_read, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_write = os.pipe()

        def wire():
            # The protocol's pipe is fd 3 (commands in) and fd 4 (replies out).
            high_read = os.dup(to_chrome_read)
            high_write = os.dup(from_chrome_write)
            os.dup2(high_read, 3)
            os.dup2(high_write, 4)

        chromium = shutil.which('chromium') or fail('chromium not found: apt-get install chromium')
        arguments = [chromium, '--headless', '--remote-debugging-pipe', '--no-sandbox',
                     f'--user-data-dir={profile}', '--no-first-run', '--no-default-browser-check',
                     '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--disable-extensions', '--mute-audio',
                     '--autoplay-policy=no-user-gesture-required', '--window-size=1280,1000',
                     'about:blank']
        self.process = subprocess.Popen(arguments, preexec_fn=wire, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_read)
        os.close(from_chrome_write)
        self.buffer = b''
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send('Browser.close', session=False)
        except Exception:  # the browser may be gone already
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()

    def _read_message(self, deadline):
        while b'\0' not in self.buffer:
            if time.monotonic() > deadline:
                last = [(e.get('method'), str(e.get('params'))[:300]) for e in self.events[-8:]]
                fail(f'the browser did not answer in time; last events: {last}')
            ready, _, _ = select.select([self.from_chrome], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                continue
            chunk = os.read(self.from_chrome, 1 << 20)
            if not chunk:
                fail('the browser closed its pipe')
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + TIMEOUT
        while True:
            reply = self._read_message(deadline)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    fail(f'{method}: {reply["error"].get("message")}')
                return reply.get('result', {})
            self.events.append(reply)

    def wait_event(self, method, accept=lambda params: True, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            for i in range(seen, len(self.events)):
                event = self.events[i]
                if event.get('method') == method and accept(event.get('params', {})):
                    del self.events[i]
                    return event['params']
            seen = len(self.events)
            self.events.append(self._read_message(deadline))

    def pump(self, seconds):
        """Takes the events that come within `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.from_chrome], [], [], max(0, deadline - time.monotonic()))
            if ready:
                self.buffer += os.read(self.from_chrome, 1 << 20)
                while b'\0' in self.buffer:
                    message, self.buffer = self.buffer.split(b'\0', 1)
                    self.events.append(json.loads(message))

    def evaluate(self, expression):
        result = self.send('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True})
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            fail(f'in the page: {details.get("exception", {}).get("description", details)}')
        return result['result'].get('value')

    def wait_for(self, expression, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            self.pump(0.05)
        fail(f'timed out waiting for {what}')


def run(command, **options):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True, **options)


def write_wave(path, samples_bytes, rate):
    with wave.open(str(path), 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples_bytes)


def labelled_vox(codes, rate):
    """A WAVE file of format 0x17 around ADPCM codes: VOX data with a label."""
    fmt = struct.pack('<HHIIHHHH', 0x17, 1, rate, rate // 2, 256, 4, 2, 505)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + \
        b'data' + struct.pack('<I', len(codes)) + codes
    return b'RIFF' + struct.pack('<I', len(body)) + body


def make_inputs(source, folder):
    """The files the page is given: examples, fixtures and a few made here."""
    folder.mkdir()
    inputs = []
    for example in sorted((source / 'examples').glob('*/*.vox')):
        shutil.copy(example, folder / example.name)
        inputs.append(folder / example.name)
    for fixture in ('tone440.mulaw', 'tone620.alaw'):
        shutil.copy(source / 'tests/fixtures/formats' / fixture, folder / fixture)
        inputs.append(folder / fixture)
    speech = (source / 'tests/fixtures/speech/english.raw').read_bytes()
    made = {
        'speech16.vox': speech,  # 16-bit linear PCM kept as .vox
        'labelled.wav': labelled_vox((source / 'examples/8000/menu.vox').read_bytes(), 8000),
        'short.vox': (source / 'examples/8000/menu.vox').read_bytes()[:600],
        'notes.vox': b'These are the notes of the call centre, not a recording.\n' * 20,
        'empty.vox': b'',
        'odd16.vox': speech[:-1],  # 16-bit PCM that ends half-way into a sample
    }
    for name, content in made.items():
        (folder / name).write_bytes(content)
        inputs.append(folder / name)
    plain = folder / 'plain.vox'  # an ordinary WAVE file: refused
    write_wave(plain, speech, 8000)
    inputs.append(plain)
    return inputs


def png_pixels(data):
    """Width, height, channels and rows of an 8-bit, non-interlaced PNG."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        fail('the screenshot is no PNG')
    position, idat = 8, b''
    while position < len(data):
        length, kind = struct.unpack('>I4s', data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        position += 12 + length
    if depth != 8 or interlace != 0 or colour not in (2, 6):
        fail(f'the screenshot is a PNG this check does not read (depth {depth}, colour {colour})')
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def colours_in(pixels, box):
    """The distinct colours, and the share of pixels unlike the commonest, in a box."""
    width, height, channels, rows = pixels
    left, top, right, bottom = (max(0, int(v)) for v in box)
    counts = {}
    for y in range(top, min(bottom, height)):
        row = rows[y]
        for x in range(left, min(right, width)):
            colour = row[x * channels:x * channels + 3]
            counts[colour] = counts.get(colour, 0) + 1
    total = sum(counts.values()) or 1
    return len(counts), 1 - max(counts.values(), default=0) / total


class PageTest:
    def __init__(self, sondrel, web, source, work):
        self.sondrel, self.web, self.source, self.work = sondrel, web, source, work
        self.browser = None

    def start_page(self):
        self.browser = Browser(self.work / 'profile')
        targets = self.browser.send('Target.getTargets', session=False)['targetInfos']
        page = next(t for t in targets if t['type'] == 'page')
        self.browser.session = self.browser.send(
            'Target.attachToTarget', {'targetId': page['targetId'], 'flatten': True},
            session=False)['sessionId']
        for domain in ('Network', 'Page', 'Runtime', 'Log', 'DOM'):
            self.browser.send(f'{domain}.enable')
        (self.work / 'downloads').mkdir(exist_ok=True)
        self.browser.send('Browser.setDownloadBehavior',
                          {'behavior': 'allowAndName', 'downloadPath': str(self.work / 'downloads'),
                           'eventsEnabled': True}, session=False)
        self.open_page()

    def open_page(self, inputs=()):
        """Opens the page afresh, with `inputs`."""
        self.browser.send('Page.navigate', {'url': (self.web / 'index.html').as_uri()})
        self.browser.wait_event('Page.loadEventFired')
        self.browser.wait_for("document.body.dataset.ready === 'yes'", 'the module to start')
        if inputs:
            self.give_files('#vox-files', inputs)
            self.browser.wait_for(
                f"document.querySelectorAll('#files tbody tr').length === {len(inputs)} && true",
                'every file to be listed')

    def give_files(self, selector, paths):
        document = self.browser.send('DOM.getDocument')['root']['nodeId']
        node = self.browser.send('DOM.querySelector', {'nodeId': document, 'selector': selector})
        self.browser.send('DOM.setFileInputFiles',
                          {'nodeId': node['nodeId'], 'files': [str(p) for p in paths]})

    def rows(self):
        return self.browser.evaluate("""[...document.querySelectorAll('#files tbody tr')].map(
            (row) => [...row.cells].slice(0, 6).map((cell) => cell.dataset.probe ?? cell.textContent))""")

    def drop_files(self, selector, paths):
        """Files dragged onto the element, as a user drops them."""
        x, y = self.browser.evaluate(f"""(() => {{ const e = document.querySelector('{selector}');
            e.scrollIntoView({{ block: 'center' }});
            const r = e.getBoundingClientRect(); return [r.left + 20, r.top + 20]; }})()""")
        data = {'items': [], 'files': [str(p) for p in paths], 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.browser.send('Input.dispatchDragEvent', {'type': kind, 'x': x, 'y': y, 'data': data})

    def set_control(self, control, value):
        if isinstance(value, bool):
            script = f"document.getElementById('{control}').checked = {str(value).lower()}"
        else:
            script = f"document.getElementById('{control}').value = '{value}'"
        self.browser.evaluate(f"""{script};
            document.getElementById('{control}').dispatchEvent(new Event('change')); true""")

    def click(self, element):
        """A real click, as a user's, on the element the expression gives."""
        x, y = self.browser.evaluate(f"""(() => {{ const e = {element};
            e.scrollIntoView({{ block: 'center' }});
            const r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
        for kind in ('mousePressed', 'mouseReleased'):
            self.browser.send('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y,
                                                           'button': 'left', 'clickCount': 1})

    def downloads(self, folder, elements, reopen=None):
        """Clicks each element in turn and takes the file it downloads into `folder`;
        `reopen` opens the page again as it was, after each ten."""
        folder.mkdir(parents=True)
        files = {}
        for number, element in enumerate(elements):
            if number and number % DOWNLOADS_PER_PAGE == 0:
                reopen()
            self.click(element)
            begun = self.browser.wait_event('Browser.downloadWillBegin')
            progress = self.browser.wait_event(
                'Browser.downloadProgress',
                lambda p: p['guid'] == begun['guid'] and p['state'] in ('completed', 'canceled'))
            if progress['state'] != 'completed':
                fail(f'the download of {begun["suggestedFilename"]} was cancelled')
            # Saved under its guid, so that no earlier download's name is in the way.
            name = begun['suggestedFilename']
            shutil.move(self.work / 'downloads' / begun['guid'], folder / name)
            files[name] = (folder / name).read_bytes()
        return files

    def expect_same(self, what, page_files, program_folder):
        program = {p.name: p.read_bytes() for p in program_folder.iterdir()}
        if set(page_files) != set(program):
            fail(f'{what}: the page made {sorted(page_files)}, the program {sorted(program)}')
        for name, content in page_files.items():
            if content != program[name]:
                fail(f'{what}: {name} differs from the program\'s ({len(content)} bytes against '
                     f'{len(program[name])})')
        print(f'{what}: {len(page_files)} files, each the same as the program\'s')

    def check_probe(self, inputs):
        self.browser.wait_for(
            f"document.querySelectorAll('#files tbody tr').length === {len(inputs)} && true",
            'every file to be listed')
        for rate, arguments in (('8000', []), ('6000', ['-r', '6000']), ('0', ['-r', 'auto'])):
            self.set_control('rate', rate)
            probed = run([self.sondrel, '--probe', *arguments, *inputs])
            lines = [line.split('\t') for line in probed.stdout.splitlines()]
            # A refusal has no rate column: the page leaves that cell empty.
            expected = {Path(fields[0]).name: (fields[1:] + [''] * 5)[:5] for fields in lines}
            if len(expected) != len(inputs):
                fail(f'sondrel --probe listed {len(expected)} of {len(inputs)} files: '
                     f'{probed.stderr.strip()}')
            for row in self.rows():
                name, columns = row[0], row[1:]
                if columns != expected.get(name):
                    fail(f'{name}, rate {rate}: the page lists {columns}, sondrel --probe '
                         f'{" ".join(arguments)} says {expected.get(name)}')
            print(f'probe {" ".join(arguments) or "(8000)"}: the page lists {len(inputs)} files as '
                  'sondrel --probe does')
        self.set_control('rate', '8000')

    # The page's controls and the program's arguments that ask for the same decoding.
    WAVE_CASES = [
        ({}, ['8000']),
        ({'decode': 'exact'}, ['--exact']),
        ({'rate': '6000'}, ['6000']),
        ({'rate': '6000', 'decode': 'exact'}, ['--exact', '6000']),
        ({'rate': '6000', 'keep-rate': True}, ['--keep-rate', '6000']),
        ({'rate': '0'}, ['-r', 'auto']),
        ({'format': str(FORMAT_NUMBERS['mulaw'])}, ['-f', 'mulaw']),
    ]

    def check_waves(self, inputs):
        convertible = sum(1 for row in self.rows() if row[1] not in ('container', 'text'))
        for number, (controls, arguments) in enumerate(self.WAVE_CASES):
            what = 'WAVE, sondrel ' + ' '.join(arguments)

            def reopen():
                self.open_page(inputs)
                for control, value in controls.items():
                    self.set_control(control, value)
            reopen()
            buttons = [f"""[...document.querySelectorAll('#files tbody td.actions button')]
                .filter((b) => b.textContent === 'WAVE')[{i}]""" for i in range(convertible)]
            page = self.downloads(self.work / f'page-{number}', buttons, reopen)
            program_folder = self.work / f'program-{number}'
            run([self.sondrel, '-q', '-o', program_folder, *inputs[:-1], *arguments[:-1], inputs[-1],
                 arguments[-1]] if arguments[-1] in ('8000', '6000') else
                [self.sondrel, '-q', '-o', program_folder, *arguments, *inputs])
            self.expect_same(what, page, program_folder)
            if number == 0:
                self.open_page(inputs)
                zipped = self.downloads(self.work / 'page-zip', ["document.getElementById('zip')"])
                with zipfile.ZipFile(self.work / 'page-zip' / next(iter(zipped))) as archive:
                    if archive.testzip() is not None:
                        fail('the ZIP has an entry whose CRC is wrong')
                    inside = {n: archive.read(n) for n in archive.namelist()}
                self.expect_same('ZIP of all', inside, program_folder)

    def check_folder_and_drop(self):
        """A folder by the picker (its .vox files, any case, under their folders, and so in
        the ZIP) and files dropped on the page."""
        calls = self.work / 'calls'
        (calls / 'day1').mkdir(parents=True)
        shutil.copy(self.source / 'examples/8000/menu.vox', calls / 'day1' / 'first.vox')
        shutil.copy(self.source / 'examples/8000/hold_message.vox', calls / 'SECOND.VOX')
        (calls / 'notes.txt').write_text('not a recording\n')
        self.open_page()
        self.give_files('#vox-folder', [calls])
        self.browser.wait_for("document.querySelectorAll('#files tbody tr').length === 2 && true",
                              'the folder to be listed')
        names = sorted(row[0] for row in self.rows())
        if names != ['calls/SECOND.VOX', 'calls/day1/first.vox']:
            fail(f'the folder picker listed {names}')
        zipped = self.downloads(self.work / 'page-folder-zip', ["document.getElementById('zip')"])
        with zipfile.ZipFile(self.work / 'page-folder-zip' / next(iter(zipped))) as archive:
            inside = {n: archive.read(n) for n in archive.namelist()}
        program = self.work / 'program-0'
        expected = {'calls/SECOND.wav': (program / 'hold_message.wav').read_bytes(),
                    'calls/day1/first.wav': (program / 'menu.wav').read_bytes()}
        if inside != expected:
            fail(f'the ZIP of a folder holds {sorted(inside)}, not the program\'s files under '
                 f'their folders')
        print('folder: its .vox files listed under their folders, and zipped so')

        self.open_page()
        self.drop_files('#vox-drop', [calls / 'SECOND.VOX', calls / 'day1/first.vox'])
        self.browser.wait_for("document.querySelectorAll('#files tbody tr').length === 2 && true",
                              'the dropped files to be listed')
        names = sorted(row[0] for row in self.rows())
        if names != ['SECOND.VOX', 'first.vox']:
            fail(f'dropping two files listed {names}')
        print('drop: two dropped files listed')

    def check_encoder(self):
        speech = (self.source / 'tests/fixtures/speech/french.raw').read_bytes()
        for rate in (8000, 6000):
            audio = self.work / f'prompt{rate}.wav'
            write_wave(audio, speech, rate)
            before = len(self.rows())
            self.set_control('encode-rate', rate)
            if rate == 8000:
                self.drop_files('#audio-drop', [audio])
            else:
                self.give_files('#audio-files', [audio])
            self.browser.wait_for(f"document.querySelectorAll('#files tbody tr').length > {before}",
                                  f'the prompt at {rate} Hz')
            page = self.downloads(self.work / f'page-vox{rate}', [f"""[...document.querySelectorAll(
                '#files tbody tr')[{before}].querySelectorAll('button')].find((b) => b.textContent === 'VOX')"""])
            program_folder = self.work / f'program-vox{rate}'
            program_folder.mkdir()
            made = run([self.sondrel, '-q', '-e', '-o', program_folder, audio, str(rate)])
            if made.returncode != 0:
                fail(f'sondrel -e failed: {made.stderr.strip()}')
            self.expect_same(f'VOX prompt, {rate} Hz, ' + ('dropped' if rate == 8000 else 'chosen'),
                             page, program_folder)

    def check_encoder_resamples(self):
        """Audio at another rate and in stereo: the browser resamples it, so only its
        length can be held to the program's."""
        speech = (self.source / 'tests/fixtures/speech/spanish.raw').read_bytes()
        frames = len(speech) // 2
        stereo = b''.join(speech[2 * i:2 * i + 2] * 2 for i in range(frames))
        audio = self.work / 'stereo.wav'
        with wave.open(str(audio), 'wb') as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(11025)  # played as if recorded at 11025 Hz
            out.writeframes(stereo)
        before = len(self.rows())
        self.set_control('encode-rate', 8000)
        self.give_files('#audio-files', [audio])
        self.browser.wait_for(f"document.querySelectorAll('#files tbody tr').length > {before}",
                              'the prompt of the stereo file')
        vox = self.browser.evaluate(f'window.sondrelPage.entries[{before}].bytes.length')
        expected = frames * 8000 / 11025 / 2
        if abs(vox - expected) > expected * 0.01:
            fail(f'a prompt of {frames} frames at 11025 Hz holds {vox} bytes, not about {expected:.0f}')
        print(f'VOX prompt of 11025 Hz stereo: {vox} bytes, about {expected:.0f} expected')

    def check_drawing_and_playing(self):
        self.browser.evaluate("document.querySelector('#files tbody tr').click(); true")
        self.browser.wait_for("!document.getElementById('viewer').hidden", 'the viewer')
        self.click("document.getElementById('play')")
        self.browser.pump(0.6)
        position = self.browser.evaluate("document.getElementById('position').textContent")
        seconds = float(position.split()[0])
        if not seconds > 0:
            fail(f'the play position did not move: {position}')
        self.browser.evaluate("document.getElementById('play').click(); true")
        print(f'playing: the position moved to {seconds:.2f} s')
        # In the document's coordinates, which the screenshot's clip takes.
        boxes = self.browser.evaluate("""window.scrollTo(0, 0); ['waveform', 'spectrogram'].map((id) => {
            const r = document.getElementById(id).getBoundingClientRect();
            return [r.left, r.top + window.scrollY, r.right, r.bottom + window.scrollY]; })""")
        width = self.browser.evaluate('document.documentElement.clientWidth')
        shot = self.browser.send('Page.captureScreenshot', {
            'format': 'png', 'captureBeyondViewport': True,
            'clip': {'x': 0, 'y': 0, 'width': width, 'height': max(box[3] for box in boxes) + 10,
                     'scale': 1}})
        png = base64.b64decode(shot['data'])
        (self.work.parent / 'web-page-screenshot.png').write_bytes(png)
        pixels = png_pixels(png)
        for name, box, fewest_colours in (('waveform', boxes[0], 2), ('spectrogram', boxes[1], 40)):
            colours, drawn = colours_in(pixels, box)
            if colours < fewest_colours or drawn < 0.02:
                fail(f'the {name} looks blank in the screenshot: {colours} colours, '
                     f'{drawn:.1%} of it drawn')
            print(f'screenshot: the {name} has {colours} colours, {drawn:.0%} of it drawn')

    def check_policy(self):
        policy = self.browser.evaluate("""(document.querySelector(
            'meta[http-equiv="Content-Security-Policy"]') || {}).content || ''""")
        directives = {}
        for part in policy.split(';'):
            words = part.split()
            if words:
                directives[words[0]] = words[1:]
        if directives.get('default-src') not in (["'self'"], ["'none'"]):
            fail(f'the page has no Content-Security-Policy with default-src \'self\' or \'none\': {policy!r}')
        if directives.get('connect-src') != ["'none'"]:
            fail(f'the Content-Security-Policy allows connections: {policy!r}')
        for directive, sources in directives.items():
            loose = [s for s in sources if s in ('*', 'http:', 'https:', 'ws:', 'wss:', "'unsafe-eval'",
                                                   "'unsafe-inline'") or '://' in s]
            if loose:
                fail(f'the Content-Security-Policy lets {directive} reach {loose}')
        violated = self.browser.evaluate("""new Promise((resolve) => {
            document.addEventListener('securitypolicyviolation',
                (event) => resolve(event.effectiveDirective), { once: true });
            fetch('http://127.0.0.1:9/').catch(() => {});
            setTimeout(() => resolve('nothing'), 3000); })""")
        if violated != 'connect-src':
            fail(f'a fetch from the page was not stopped by the policy ({violated})')
        print('policy: present, allows no connection, and stops a fetch')

    def check_requests(self):
        self.browser.pump(0.2)
        own = self.web.as_uri() + '/'
        requests = [e['params'] for e in self.browser.events if e.get('method') == 'Network.requestWillBeSent']
        outside = [r['request']['url'] for r in requests
                   if not r['request']['url'].startswith((own, 'blob:'))]
        if outside:
            fail(f'the page made requests beyond its own files: {outside}')
        problems = []
        for event in self.browser.events:
            method, params = event.get('method'), event.get('params', {})
            if method == 'Runtime.exceptionThrown':
                problems.append(params['exceptionDetails'].get('exception', {}).get('description', 'an exception'))
            elif method == 'Log.entryAdded' and params['entry']['level'] == 'error':
                problems.append(params['entry']['text'])
            elif method == 'Runtime.consoleAPICalled' and params['type'] == 'error':
                problems.append(' '.join(str(a.get('value', '')) for a in params['args']))
        if problems:
            fail(f'the page reported errors: {problems}')
        print(f'network: {len(requests)} requests, all for the page\'s own files')

    def check_size(self):
        size = sum(p.stat().st_size for p in self.web.iterdir())
        if size >= 1 << 20:
            fail(f'the page and its module take {size} bytes, past 1 MiB')
        print(f'size: the page and its module take {size} bytes')

    def run(self):
        inputs = make_inputs(self.source, self.work / 'inputs')
        self.check_size()
        self.start_page()
        try:
            self.give_files('#vox-files', inputs)
            self.check_probe(inputs)
            self.check_waves(inputs)
            self.check_folder_and_drop()
            self.open_page(inputs)
            self.check_encoder()
            self.check_encoder_resamples()
            self.check_drawing_and_playing()
            self.check_requests()
            self.check_policy()
        finally:
            self.browser.close()

    def measure(self):
        """One hour of VOX probed and decoded in the page, against the program."""
        hour = self.work / 'hour.vox'
        example = (self.source / 'examples/8000/hold_message.vox').read_bytes()
        codes = (example * (3600 * 4000 // len(example) + 1))[:3600 * 4000]
        hour.write_bytes(codes)
        self.start_page()
        try:
            self.give_files('#vox-files', [hour])
            self.browser.wait_for("document.querySelectorAll('#files tbody tr').length === 1",
                                  'the hour to be listed', timeout=120)
            page = sorted(self.browser.evaluate('window.sondrelPage.timedDecode(0).ms') for _ in range(5))[2]
        finally:
            self.browser.close()
        native = []
        for i in range(5):
            out = self.work / f'native{i}'
            started = time.monotonic()
            made = run([self.sondrel, '-q', '-o', out, hour])
            native.append((time.monotonic() - started) * 1000)
            if made.returncode != 0:
                fail(f'sondrel failed: {made.stderr.strip()}')
            shutil.rmtree(out)
        size = sum(p.stat().st_size for p in self.web.iterdir())
        program = sorted(native)[2]
        ratio = page / program
        print(f'one hour of VOX ({len(codes)} bytes), probed and decoded, medians of 5: page '
              f'{page:.0f} ms, program {program:.0f} ms: {ratio:.2f}x, target 3x: '
              f'{"met" if ratio <= 3 else "MISSED"}')
        print(f'page and module: {size} bytes, target under {1 << 20}: '
              f'{"met" if size < 1 << 20 else "MISSED"}')


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith('--')]
    if len(arguments) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    sondrel, web, source, work = (Path(a).resolve() for a in arguments)
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    test = PageTest(sondrel, web, source, work)
    try:
        test.measure() if '--measure' in sys.argv else test.run()
    except Failure as failure:
        print(f'FAIL: {failure}')
        return 1
    print('browser page: passed' if '--measure' not in sys.argv else 'measured')
    return 0


if __name__ == '__main__':
    sys.exit(main())
