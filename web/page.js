// The page's script: files in, what --probe says, playing, and WAVE, ZIP and VOX out, all here.
'use strict';

(() => {
  // VoxFormat's order in the codecs, with the words --probe prints.
  const FORMAT_WORDS = ['adpcm', 'mulaw', 'alaw', 'pcm8', 'pcm16', 'adpcm-swapped'];
  const FORMAT_NAMES = ['4-bit ADPCM', 'µ-law', 'A-law', '8-bit unsigned PCM',
    '16-bit signed little-endian PCM', '4-bit ADPCM with the low nibble first'];
  // The fields of sw_probe(), in module.cpp's order.
  const PROBE_FIELDS = ['refused', 'format', 'confidence', 'tooShort', 'confident',
    'labelledRate', 'dataBytes', 'heardRate', 'heardConfidence', 'defaultFormat',
    'convertsAsOther', 'mayHoldOther', 'rival'];
  const WAVE_HEADER_BYTES = 46;
  const ENCODER_EFFORT = 2;  // sondrel -e's default

  let wasm = null;
  const entries = [];
  let selected = null;
  const player = { context: null, source: null, startedAt: 0, duration: 0, frame: 0 };

  const $ = (id) => document.getElementById(id);

  function setStatus(text, isError) {
    const status = $('status');
    status.textContent = text;
    status.classList.toggle('error', Boolean(isError));
  }

  function bytesOfBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  // Runs `use` with `bytes` copied into the module's memory.
  function withBytes(bytes, use) {
    const pointer = wasm._sw_alloc(bytes.length);
    wasm.HEAPU8.set(bytes, pointer);
    try {
      return use(pointer);
    } finally {
      wasm._sw_free(pointer);
    }
  }

  // The module's last result, copied out of its memory, or null.
  function takeResult(pointer) {
    if (!pointer) return null;
    const bytes = wasm.HEAPU8.slice(pointer, pointer + wasm._sw_result_size());
    wasm._sw_release();
    return bytes;
  }

  // A NUL-terminated UTF-8 string in the module's memory.
  function textAt(pointer) {
    const heap = wasm.HEAPU8;
    let end = pointer;
    while (heap[end] !== 0) ++end;
    return new TextDecoder().decode(heap.subarray(pointer, end));
  }

  function probe(bytes) {
    return withBytes(bytes, (pointer) => {
      const at = wasm._sw_probe(pointer, bytes.length);
      const values = new Float64Array(wasm.HEAPU8.buffer, at, PROBE_FIELDS.length);
      const fields = {};
      PROBE_FIELDS.forEach((name, i) => { fields[name] = values[i]; });
      fields.refusedAs = fields.refused ? textAt(wasm._sw_refused_name()) : '';
      return fields;
    });
  }

  // Digits after the point as printf's %.Nf gives them: an exact tie goes to even.
  function fixed(value, digits) {
    const scaled = value * 10 ** digits;
    if (Number.isInteger(scaled * 2) && !Number.isInteger(scaled)) {
      const lower = Math.floor(scaled);
      return ((lower % 2 === 0 ? lower : lower + 1) / 10 ** digits).toFixed(digits);
    }
    return value.toFixed(digits);
  }

  function samplesIn(format, bytes) {
    if (format === 0 || format === 5) return 2 * bytes;
    if (format === 4) return Math.floor(bytes / 2);
    return bytes;
  }

  // The settings of the recordings' controls, a prompt's own rate first.
  function decodeSettings(entry) {
    return {
      rate: entry.rate || Number($('rate').value),
      keepRate: $('keep-rate').checked,
      exact: $('decode').value === 'exact',
      format: Number($('format').value),
    };
  }

  // The rate a file is taken to be recorded at, as the program settles it.
  function recordingRate(entry) {
    const { rate } = decodeSettings(entry);
    const p = entry.probe;
    if (p.labelledRate) return p.labelledRate === 6000 ? 6000 : 8000;
    if (rate !== 0) return rate;
    return p.heardRate === 6000 && p.heardConfidence >= 0.9 ? 6000 : 8000;
  }

  // The columns of sondrel --probe: format, confidence, seconds, note, rate heard.
  function probeColumns(entry) {
    const p = entry.probe;
    if (p.refused) {
      return [p.refused === 2 ? 'text' : 'container', '1.00', '-', p.refusedAs, ''];
    }
    const format = p.format < 0 ? null : p.format;
    const rate = p.labelledRate || recordingRate(entry);
    const seconds = samplesIn(format === null ? 0 : format, p.dataBytes) / rate;
    const note = p.labelledRate ? `in a WAVE file of format 0x17 at ${p.labelledRate} Hz`
      : p.tooShort ? 'too short to tell'
        : !p.confident ? 'unclear' : '';
    const heard = p.heardRate ? `${p.heardRate} ${fixed(p.heardConfidence, 2)}` : '?';
    return [format === null ? 'unknown' : FORMAT_WORDS[format], fixed(p.confidence, 2),
      fixed(seconds, 3), note, heard];
  }

  // What a conversion of the file says beside its probe, as the program warns.
  function conversionNote(entry) {
    const p = entry.probe;
    if (p.refused) return `not converted: not VOX data (${p.refusedAs})`;
    if (p.labelledRate) return '';
    if (Number($('format').value) >= 0) return `converted as ${FORMAT_NAMES[Number($('format').value)]}`;
    if (p.convertsAsOther) return `converted as ${FORMAT_NAMES[p.defaultFormat]}`;
    if (p.rival >= 0) return `reads as ${FORMAT_NAMES[p.rival]} alike; converted as ADPCM`;
    if (p.mayHoldOther) {
      return `${p.format >= 0 ? `looks like ${FORMAT_NAMES[p.format]}` : 'may not be 4-bit ADPCM'}; ` +
        'converted as 4-bit ADPCM unless a format is chosen';
    }
    return '';
  }

  function decodeToWave(entry) {
    const settings = decodeSettings(entry);
    const started = performance.now();
    const wave = withBytes(entry.bytes, (pointer) => takeResult(wasm._sw_decode(
      pointer, entry.bytes.length, settings.rate, settings.keepRate ? 1 : 0,
      settings.exact ? 1 : 0, settings.format, 0)));
    entry.decodeMs = performance.now() - started;
    return wave;
  }

  function outputName(name, extension) {
    return name.replace(/\.[^./]*$/, '') + extension;
  }

  function download(name, blob) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name.split('/').pop();
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function downloadWave(entry) {
    const wave = decodeToWave(entry);
    if (!wave) {
      setStatus(`${entry.path}: ${conversionNote(entry)}`, true);
      return;
    }
    download(outputName(entry.path, '.wav'), new Blob([wave], { type: 'audio/wav' }));
    setStatus(`${entry.path}: decoded in ${entry.decodeMs.toFixed(0)} ms`);
  }

  // ZIP, stored without compression: a WAVE file hardly shrinks, and a
  // stored archive is written as it goes.
  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let crc = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  function zipOf(files, date) {
    const dosTime = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const dosDate = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    const parts = [];
    const directory = [];
    let offset = 0;
    for (const file of files) {
      const name = new TextEncoder().encode(file.name);
      const crc = crc32(file.bytes);
      const size = file.bytes.length;
      if (offset + size > 0xFFFFFFFF) throw new Error('the ZIP would pass 4 GiB: download fewer files at once');
      // The local header: 30 bytes, then the name; the file's bytes follow.
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);  // 0: signature
      local.setUint16(4, 20, true);  // 4: version needed, 2.0
      local.setUint16(6, 0x0800, true);  // 6: flags, names in UTF-8
      local.setUint16(8, 0, true);  // 8: method, stored
      local.setUint16(10, dosTime, true);  // 10
      local.setUint16(12, dosDate, true);  // 12
      local.setUint32(14, crc, true);  // 14
      local.setUint32(18, size, true);  // 18: compressed size = 14 + 4
      local.setUint32(22, size, true);  // 22: size
      local.setUint16(26, name.length, true);  // 26: name bytes
      local.setUint16(28, 0, true);  // 28: extra bytes; the name at 30
      // The directory's entry: 46 bytes, then the name.
      const central = new DataView(new ArrayBuffer(46));
      central.setUint32(0, 0x02014b50, true);  // 0: signature
      central.setUint16(4, 20, true);  // 4: made by version 2.0
      central.setUint16(6, 20, true);  // 6: version needed
      central.setUint16(8, 0x0800, true);  // 8: flags, as in the local header
      central.setUint16(10, 0, true);  // 10: method, stored
      central.setUint16(12, dosTime, true);  // 12
      central.setUint16(14, dosDate, true);  // 14
      central.setUint32(16, crc, true);  // 16
      central.setUint32(20, size, true);  // 20: compressed size
      central.setUint32(24, size, true);  // 24: size
      central.setUint16(28, name.length, true);  // 28; extra, comment, disk, attributes 30 to 41 zero
      central.setUint32(42, offset, true);  // 42: where the local header starts; the name at 46
      parts.push(local, name, file.bytes);
      directory.push(central, name);
      offset += 30 + name.length + size;
    }
    const directorySize = directory.reduce((sum, part) => sum + part.byteLength, 0);
    // The end of the directory: 22 bytes.
    if (files.length > 0xFFFF) throw new Error('a ZIP holds at most 65,535 files: download fewer at once');
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);  // 0: signature; 4, 6: disk numbers, zero
    end.setUint16(8, files.length, true);  // 8: entries on this disk
    end.setUint16(10, files.length, true);  // 10: entries
    end.setUint32(12, directorySize, true);  // 12: directory bytes
    end.setUint32(16, offset, true);  // 16: where the directory starts; 20: comment bytes, zero
    return new Blob([...parts, ...directory, end], { type: 'application/zip' });
  }

  function downloadZip() {
    const files = [];
    const names = new Set();
    let refused = 0;
    for (const entry of entries) {
      const wave = decodeToWave(entry);
      if (!wave) {
        ++refused;
        continue;
      }
      let name = outputName(entry.path, '.wav');
      for (let n = 2; names.has(name); ++n) name = outputName(entry.path, ` (${n}).wav`);
      names.add(name);
      files.push({ name, bytes: wave });
    }
    download('sondrel-wave.zip', zipOf(files, new Date()));
    setStatus(`${files.length} WAVE file${files.length === 1 ? '' : 's'} in the ZIP` +
      (refused ? `; ${refused} refused as not VOX data` : ''));
  }

  // The drawings of the selected file: a waveform and a spectrogram.
  function drawWaveform(canvas, samples) {
    const g = canvas.getContext('2d');
    const { width, height } = canvas;
    g.fillStyle = '#10151b';
    g.fillRect(0, 0, width, height);
    g.fillStyle = '#59c27c';
    const perColumn = samples.length / width;
    for (let x = 0; x < width; ++x) {
      const from = Math.floor(x * perColumn);
      const to = Math.max(from + 1, Math.floor((x + 1) * perColumn));
      let low = 0;
      let high = 0;
      for (let i = from; i < to && i < samples.length; ++i) {
        if (samples[i] < low) low = samples[i];
        if (samples[i] > high) high = samples[i];
      }
      const top = height / 2 - (high / 32768) * (height / 2);
      const bottom = height / 2 - (low / 32768) * (height / 2);
      g.fillRect(x, top, 1, Math.max(1, bottom - top));
    }
  }

  // In-place radix-2 FFT of `re` and `im`, whose length is a power of two.
  function fft(re, im) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; ++i) {
      let bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        [re[i], re[j]] = [re[j], re[i]];
        [im[i], im[j]] = [im[j], im[i]];
      }
    }
    for (let size = 2; size <= n; size <<= 1) {
      const angle = (-2 * Math.PI) / size;
      for (let start = 0; start < n; start += size) {
        for (let k = 0; k < size / 2; ++k) {
          const wr = Math.cos(angle * k);
          const wi = Math.sin(angle * k);
          const a = start + k;
          const b = a + size / 2;
          const tr = re[b] * wr - im[b] * wi;
          const ti = re[b] * wi + im[b] * wr;
          re[b] = re[a] - tr;
          im[b] = im[a] - ti;
          re[a] += tr;
          im[a] += ti;
        }
      }
    }
  }

  // Black to blue to red to yellow to white, over 90 dB.
  function heat(level) {
    const t = Math.min(1, Math.max(0, level));
    const r = Math.min(255, Math.max(0, 255 * (3 * t - 1)));
    const g = Math.min(255, Math.max(0, 255 * (3 * t - 2) + 40 * t));
    const b = t < 0.33 ? 255 * 3 * t : Math.max(0, 255 * (2 - 3 * t)) + Math.max(0, 255 * (3 * t - 2.5) * 2);
    return [r, g, Math.min(255, b)];
  }

  function drawSpectrogram(canvas, samples) {
    const g = canvas.getContext('2d');
    const { width, height } = canvas;
    const size = 256;
    const image = g.createImageData(width, height);
    const re = new Float64Array(size);
    const im = new Float64Array(size);
    const bins = size / 2;
    for (let x = 0; x < width; ++x) {
      const centre = Math.floor(((x + 0.5) * samples.length) / width);
      for (let i = 0; i < size; ++i) {
        const at = centre - size / 2 + i;
        const window = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (size - 1));
        re[i] = at >= 0 && at < samples.length ? (samples[at] / 32768) * window : 0;
        im[i] = 0;
      }
      fft(re, im);
      for (let y = 0; y < height; ++y) {
        const bin = Math.floor(((height - 1 - y) * bins) / height);
        const power = re[bin] * re[bin] + im[bin] * im[bin];
        const db = 10 * Math.log10(power + 1e-12);
        const [r, gr, b] = heat((db + 70) / 90);
        const p = 4 * (y * width + x);
        image.data[p] = r;
        image.data[p + 1] = gr;
        image.data[p + 2] = b;
        image.data[p + 3] = 255;
      }
    }
    g.putImageData(image, 0, 0);
  }

  function stopPlaying() {
    if (player.source) {
      player.source.onended = null;
      player.source.stop();
      player.source = null;
    }
    cancelAnimationFrame(player.frame);
    $('play').textContent = 'Play';
  }

  function showPosition() {
    if (!player.source) return;
    const seconds = Math.min(player.duration, player.context.currentTime - player.startedAt);
    $('position').textContent = `${seconds.toFixed(2)} s of ${player.duration.toFixed(2)} s`;
    $('cursor').style.left = `${(100 * seconds) / player.duration}%`;
    player.frame = requestAnimationFrame(showPosition);
  }

  function play() {
    if (player.source) {
      stopPlaying();
      return;
    }
    if (!selected || !selected.samples) return;
    player.context = player.context || new AudioContext();
    const { samples, outputRate: rate } = selected;
    const buffer = player.context.createBuffer(1, Math.max(1, samples.length), rate);
    const channel = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) channel[i] = samples[i] / 32768;
    const source = player.context.createBufferSource();
    source.buffer = buffer;
    source.connect(player.context.destination);
    source.onended = stopPlaying;
    player.source = source;
    player.duration = samples.length / rate;
    player.startedAt = player.context.currentTime;
    source.start();
    $('play').textContent = 'Stop';
    showPosition();
  }

  function select(entry) {
    stopPlaying();
    if (selected) selected.row.classList.remove('selected');
    selected = entry;
    entry.row.classList.add('selected');
    const wave = decodeToWave(entry);
    $('viewer').hidden = false;
    $('viewer-name').textContent = entry.path;
    if (!wave) {
      entry.samples = null;
      setStatus(`${entry.path}: ${conversionNote(entry)}`, true);
      for (const id of ['waveform', 'spectrogram']) {
        const canvas = $(id);
        canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
      }
      return;
    }
    entry.samples = new Int16Array(wave.buffer.slice(WAVE_HEADER_BYTES));
    entry.outputRate = new DataView(wave.buffer).getUint32(24, true);
    drawWaveform($('waveform'), entry.samples);
    drawSpectrogram($('spectrogram'), entry.samples);
    $('cursor').style.left = '0%';
    $('position').textContent = `0.00 s of ${(entry.samples.length / entry.outputRate).toFixed(2)} s`;
    setStatus(`${entry.path}: decoded in ${entry.decodeMs.toFixed(0)} ms` +
      (conversionNote(entry) ? `; ${conversionNote(entry)}` : ''));
  }

  function button(text, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', (event) => {
      event.stopPropagation();
      try {
        action();
      } catch (error) {
        setStatus(String(error.message || error), true);
      }
    });
    return b;
  }

  function renderRow(entry) {
    const row = entry.row || document.createElement('tr');
    row.replaceChildren();
    const cells = [entry.path, ...probeColumns(entry)];
    cells.forEach((text, i) => {
      const cell = document.createElement('td');
      cell.textContent = text;
      if (i === 2 || i === 3) cell.className = 'number';
      if (i === 4) {
        cell.className = 'note';
        const warning = conversionNote(entry);
        if (warning) {
          const small = document.createElement('div');
          small.className = 'warning hint';
          small.textContent = warning;
          cell.replaceChildren(text, small);
          cell.dataset.probe = text;
        }
      }
      row.append(cell);
    });
    const actions = document.createElement('td');
    actions.className = 'actions';
    if (!entry.probe.refused) {
      actions.append(button('WAVE', () => downloadWave(entry)));
      if (entry.vox) {
        actions.append(button('VOX', () => download(entry.path, new Blob([entry.bytes]))));
      }
    }
    row.append(actions);
    row.classList.toggle('refused', Boolean(entry.probe.refused));
    if (!entry.row) {
      row.addEventListener('click', () => {
        try {
          select(entry);
        } catch (error) {
          setStatus(String(error.message || error), true);
        }
      });
      entry.row = row;
      $('files').tBodies[0].append(row);
    }
  }

  function addEntry(path, bytes, extra) {
    const entry = { path, bytes, ...extra };
    entry.probe = probe(bytes);
    entries.push(entry);
    renderRow(entry);
    $('zip').disabled = false;
    return entry;
  }

  async function addFiles(files) {
    let added = 0;
    const unread = [];
    for (const { file, path } of files) {
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        unread.push(path);
        continue;
      }
      addEntry(path, bytes);
      ++added;
    }
    if (unread.length) {
      setStatus(`${unread.join(', ')}: cannot be read (a folder this browser does not open ` +
        'from a drop? "choose a folder" takes it)', true);
      return;
    }
    setStatus(`${added} file${added === 1 ? '' : 's'} added; ${entries.length} in the list`);
  }

  // Everything under a dropped folder whose name ends in .vox, in any case.
  async function filesUnder(entry, prefix, into) {
    if (entry.isFile) {
      if (/\.vox$/i.test(entry.name)) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        into.push({ file, path: prefix + entry.name });
      }
      return;
    }
    const reader = entry.createReader();
    const children = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      children.push(...batch);
    }
    children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const child of children) await filesUnder(child, `${prefix}${entry.name}/`, into);
  }

  async function droppedFiles(dataTransfer) {
    const files = [];
    const items = [...dataTransfer.items].map((item) => [item, item.webkitGetAsEntry && item.webkitGetAsEntry()]);
    for (const [item, entry] of items) {
      if (entry && entry.isDirectory) {
        await filesUnder(entry, '', files);
      } else if (item.kind === 'file') {
        const file = item.getAsFile();
        files.push({ file, path: file.name });
      }
    }
    return files;
  }

  // A mono signal at `rate` of anything the browser decodes: channels averaged.
  async function signalOf(file, rate) {
    const context = new OfflineAudioContext(1, 1, rate);
    const audio = await context.decodeAudioData(await file.arrayBuffer());
    const mono = new Float32Array(audio.length);
    for (let c = 0; c < audio.numberOfChannels; ++c) {
      const channel = audio.getChannelData(c);
      for (let i = 0; i < mono.length; ++i) mono[i] += channel[i];
    }
    if (audio.numberOfChannels > 1) {
      for (let i = 0; i < mono.length; ++i) mono[i] /= audio.numberOfChannels;
    }
    return mono;
  }

  async function encodeFiles(files) {
    const rate = Number($('encode-rate').value);
    for (const file of files) {
      let signal;
      try {
        signal = await signalOf(file, rate);
      } catch (error) {
        setStatus(`${file.name}: the browser cannot decode it as audio`, true);
        continue;
      }
      const pointer = wasm._sw_alloc(signal.length * 4);
      let vox;
      try {
        wasm.HEAPF32.set(signal, pointer >> 2);
        vox = takeResult(wasm._sw_encode(pointer, signal.length, ENCODER_EFFORT));
      } finally {
        wasm._sw_free(pointer);
      }
      addEntry(outputName(file.name, '.vox'), vox, { vox: true, rate });
      setStatus(`${file.name}: a VOX prompt at ${rate} Hz, ${vox.length} bytes`);
    }
  }

  function onDrop(zone, take) {
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      take(event.dataTransfer).catch((error) => setStatus(String(error.message || error), true));
    });
  }

  function start() {
    const voxFiles = (input, onlyVox) => async () => {
      const files = [...input.files]
        .filter((file) => !onlyVox || /\.vox$/i.test(file.name))
        .map((file) => ({ file, path: file.webkitRelativePath || file.name }));
      input.value = '';
      await addFiles(files);
    };
    const guard = (action) => () => action().catch((error) => setStatus(String(error.message || error), true));
    $('vox-files').addEventListener('change', guard(voxFiles($('vox-files'), false)));
    $('vox-folder').addEventListener('change', guard(voxFiles($('vox-folder'), true)));
    $('audio-files').addEventListener('change', guard(async () => {
      const files = [...$('audio-files').files];
      $('audio-files').value = '';
      await encodeFiles(files);
    }));
    onDrop($('vox-drop'), async (transfer) => addFiles(await droppedFiles(transfer)));
    onDrop($('audio-drop'), async (transfer) => encodeFiles([...transfer.files]));
    // A drop beside the zones would open the file in place of the page.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
    $('zip').addEventListener('click', () => {
      try {
        downloadZip();
      } catch (error) {
        setStatus(String(error.message || error), true);
      }
    });
    $('play').addEventListener('click', play);
    const rerender = () => entries.forEach(renderRow);
    for (const id of ['rate', 'keep-rate', 'decode', 'format']) $(id).addEventListener('change', rerender);
  }

  window.addEventListener('DOMContentLoaded', () => {
    start();
    SondrelModule({ wasmBinary: bytesOfBase64(sondrelWasmBase64) }).then((module) => {
      wasm = module;
      document.body.dataset.ready = 'yes';
      setStatus('Ready: give the page .vox files, or audio to make a prompt of.');
    }, (error) => setStatus(`The decoder could not start: ${error}`, true));
  });

  // For the page's own tests and measurements: what is listed, and one timed decode.
  window.sondrelPage = {
    entries,
    timedDecode(index) {
      const entry = entries[index];
      const started = performance.now();
      const p = probe(entry.bytes);
      const wave = decodeToWave(entry);
      return { ms: performance.now() - started, bytes: wave ? wave.length : 0, refused: p.refused };
    },
  };
})();
