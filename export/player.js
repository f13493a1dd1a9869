"use strict";
// The page's player: plays the movie as vorlan-viewer does, from the reel that vorlan-tohtml
// writes beside the transcript (see export/player.hpp for its entries). It lays nothing out:
// each row of its window is a stretch of a transcript line, cloned from the page, cut where
// the reel says a terminal of its width wraps. Movie text reaches the window only as the
// page's own nodes, or as text.
(() => {
  const reelText = document.getElementById("player-reel");
  const transcript = document.querySelector("body > pre");
  if (!transcript) return;
  const extraPre = document.getElementById("player-extra");

  // ---- Blocks that wait as text ----
  // A long page's later blocks come as text in noscript elements, which costs the browser next
  // to nothing to read: each is made markup as it comes into view, when a link leads into it,
  // before printing or copying, and else one at a time while the page is idle.
  const markup = (block) => {
    if (block.localName !== "noscript") return block;
    const t = document.createElement("template");
    t.innerHTML = block.textContent;
    const made = t.content.firstElementChild;
    // Put before it, then it taken out, so that a selection that ends after it holds them.
    block.before(t.content);
    block.remove();
    return made;
  };
  const unread = () => document.querySelectorAll("pre > noscript");
  const seen = new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (e.isIntersecting) {
        seen.unobserve(e.target);
        markup(e.target);
      }
    }
  }, { rootMargin: "100% 0px" });
  unread().forEach((b) => seen.observe(b));
  // The element a link leads to, its block made markup first.
  const reach = (id) => {
    for (const b of unread()) {
      if (document.getElementById(id)) break;
      markup(b);
    }
    return document.getElementById(id);
  };
  const follow = () => {
    const id = decodeURIComponent(location.hash.slice(1));
    if (id && !document.getElementById(id)) {
      const target = reach(id);
      if (target) target.scrollIntoView();
    }
  };
  addEventListener("hashchange", follow);
  // A link into a block still text: the block is made markup before the browser follows it.
  addEventListener("click", (e) => {
    const link = e.target.closest && e.target.closest("a[href^='#']");
    if (link && link.hash.length > 1) reach(decodeURIComponent(link.hash.slice(1)));
  }, true);
  addEventListener("load", follow);
  addEventListener("beforeprint", () => unread().forEach(markup));
  // A copy takes the whole selection, blocks still text included.
  addEventListener("copy", () => unread().forEach(markup), true);
  const kBlockMs = 12; // about what making a block markup takes
  const idle =
    window.requestIdleCallback || ((f) => setTimeout(() => f({ timeRemaining: () => 10 }), 50));
  const makeAll = (deadline) => {
    const left = unread();
    for (let i = 0; i < left.length && deadline.timeRemaining() > kBlockMs; ++i) markup(left[i]);
    if (left.length > 0) idle(makeAll);
  };
  addEventListener("load", () => idle(makeAll));

  if (!reelText) return;

  const kBlockLines = 2000;
  const kFirstWidth = 80;
  const kSmallStep = 1000;
  const kLargeStep = 5000;
  const kMaxSpeed = 20;
  const kNormalSpeed = 5;
  const kKeyHelp =
    "(q)uit (r)ew small (R)ew large (f)orw small (F)orw large (0-9)(+)(-) speed";
  const kBold = 16;
  const kInt32Max = 2147483647;
  const kInt32Min = -2147483648;
  const kAnnounceMs = 2000; // the status line is read out at most this often
  const kSliceMs = 8; // the longest the player works before the page may draw
  const kEntriesASlice = 4096; // of the reel, read while the page is idle

  // ---- The reel ----
  // ---- Pacing, as the viewer's ----
  const saturate = (v) => Math.min(kInt32Max, Math.max(kInt32Min, v));
  const delayOf = (k, lastTimeout) => {
    if (ops[k] === 0) return values[k];
    if (ops[k] === 2 && lastTimeout > 0) return saturate(lastTimeout * 100);
    return lastTimeout;
  };
  const pace = (speed, delay) => {
    if (speed === 0) return -1;
    if (speed < 6) return saturate((6 - speed) * delay);
    return Math.trunc(delay / (2 * speed - 10)) || 0; // never -0
  };
  // The last entry, from the reel's last text node: reading the whole reel waits.
  let tail = reelText.lastChild ? reelText.lastChild.data : "";
  if (!/(^|\n)E[^\n]*\n$/.test(tail)) tail = reelText.textContent;
  const lastEntry = tail.slice(tail.lastIndexOf("\nE") + 1);
  if (!lastEntry.startsWith("E")) return;
  // The window's size and the movie's are read at once; the records when first needed, so
  // that reading them does not hold up the page's opening.
  const [width, rows, size] = lastEntry.slice(1).split(" ").map(Number);
  let n = 0;
  let ends, ops, values, wordAt, lineAt, unitsAt, columnAt, lookAt, times;
  let length = 0;
  const chapters = [];
  const words = [];
  const splits = new Map(); // line -> [[units, column], ...] at this width
  const extraSplits = new Map();
  const extraOf = new Map(); // record -> extra line
  // The entries are read in slices while the page is idle, or at once when playing needs them.
  let entries = null;
  let at = 0; // the next entry to read
  let read = false; // all of them
  const reading = { k: 0, offset: 0, line: 0, word: -1, look: 0 };
  const isDigit = (e, i) => e.charCodeAt(i) >= 48 && e.charCodeAt(i) <= 57;
  const isRecord = (e) => e.length > 0 && (isDigit(e, 0) || e[0] === "-");
  const begin = () => {
    if (entries) return;
    entries = reelText.textContent.split("\n");
    for (const e of entries) if (isRecord(e)) ++n;
    ends = new Float64Array(n);
    ops = new Int8Array(n); // 0 set, 1 keep, 2 keep scaled
    values = new Int32Array(n);
    wordAt = new Int32Array(n);
    lineAt = new Float64Array(n);
    unitsAt = new Float64Array(n);
    columnAt = new Float64Array(n);
    lookAt = new Int8Array(n);
  };
  const parseSplits = (text, into) => {
    const parts = text.split(" ");
    const index = Number(parts[0]);
    for (const p of parts.slice(1)) {
      const [w, list] = p.split(":");
      if (Number(w) !== width) continue;
      const starts = into.get(index) || [];
      for (const s of list.split(",")) starts.push(s.split("@").map(Number));
      into.set(index, starts);
    }
  };
  const readEntry = (e) => {
    const c = e[0];
    if (c === "W") words.push(e.slice(1));
    else if (c === "S") parseSplits(e.slice(1), splits);
    else if (c === "T") parseSplits(e.slice(1), extraSplits);
    else if (c === "F") {
      const [record, extra] = e.slice(1).split(" ").map(Number);
      extraOf.set(record, extra);
    } else if (isRecord(e)) {
      // A record: its length, then tagged fields.
      const r = reading;
      const k = r.k++;
      let i = 0;
      const num = () => {
        let sign = 1;
        if (e[i] === "-") {
          sign = -1;
          ++i;
        }
        let v = 0;
        while (i < e.length && isDigit(e, i)) v = v * 10 + (e.charCodeAt(i++) - 48);
        return sign * v;
      };
      r.offset += num();
      let units = 0;
      let column = 0;
      while (i < e.length) {
        const tag = e[i++];
        if (tag === "k") ops[k] = 1;
        else if (tag === "x") ops[k] = 2;
        else if (tag === "s") values[k] = num();
        else if (tag === "w") r.word = num();
        else if (tag === "n") r.line += 1;
        else if (tag === "l") r.line += num();
        else if (tag === "u") units = num();
        else if (tag === "o") column = num();
        else if (tag === "c") r.look = num();
        else if (tag === "a") chapters.push(k);
      }
      ends[k] = r.offset;
      wordAt[k] = r.word;
      lineAt[k] = r.line;
      unitsAt[k] = units;
      columnAt[k] = column;
      lookAt[k] = r.look;
    }
  };
  // Each record's time at normal speed, a pause the viewer would wait a key for counted as
  // none: the timeline's.
  const finish = () => {
    read = true;
    entries = null;
    times = new Float64Array(n + 1);
    let last = 0;
    for (let k = 0; k < n; ++k) {
      last = pace(kNormalSpeed, delayOf(k, last));
      times[k + 1] = times[k] + Math.max(0, last);
    }
    length = n > 0 ? times[n - 1] : 0;
    timeline.max = String(length);
    for (const k of chapters) marks.append(el("option", { value: String(times[k]) }));
  };
  const readSome = (count) => {
    begin();
    const stop = Math.min(entries.length, at + count);
    for (; at < stop; ++at) readEntry(entries[at]);
    if (at === entries.length) finish();
  };
  const readReel = () => {
    if (!read) readSome(Infinity);
  };
  const readIdle = (deadline) => {
    if (read) return;
    do readSome(kEntriesASlice);
    while (!read && deadline.timeRemaining() > 4);
    if (!read) idle(readIdle);
  };

  // ---- Rows of a line, at this width ----
  const startsOf = (line, extra) => (extra >= 0 ? extraSplits.get(extra) : splits.get(line)) || [];
  const partsOf = (line, extra) => startsOf(line, extra).length + 1;
  const partAt = (line, extra, column) => {
    if (column < kFirstWidth) return 0;
    let p = 0;
    for (const [, c] of startsOf(line, extra)) if (c <= column) ++p;
    return p;
  };
  const partRange = (line, extra, part) => {
    const starts = startsOf(line, extra);
    const end = part < starts.length ? starts[part][0] : Infinity;
    return [part === 0 ? 0 : starts[part - 1][0], end];
  };

  // A line's text in one of the page's pre elements, found by its blocks: the text nodes of
  // a block and where each of its lines starts and ends among them, learnt as far as a line
  // asked for, so that playing on learns a few lines a frame.
  const blockCache = new Map();
  const blockOf = (pre, index) => {
    const key = (pre === transcript ? "t" : "x") + index;
    let b = blockCache.get(key);
    if (!b) {
      const block = pre.children[index] ? markup(pre.children[index]) : null;
      b = { walker: block ? document.createTreeWalker(block, NodeFilter.SHOW_TEXT) : null,
            nodes: [], starts: [[0, 0]], lineEnds: [] };
      blockCache.set(key, b);
    }
    return b;
  };
  // Learns block b's lines up to line i (all: Infinity); false when it has none such.
  const learn = (b, i) => {
    while (b.walker && b.lineEnds.length <= i) {
      const node = b.walker.nextNode();
      if (!node) {
        // The last line ends where the text does.
        const last = b.nodes.length - 1;
        if (last >= 0 && b.starts.length > b.lineEnds.length) {
          b.lineEnds.push([last, b.nodes[last].data.length]);
        }
        b.walker = null;
        break;
      }
      if (node.parentNode.nodeName === "RT") continue;
      const t = node.data;
      for (let at = t.indexOf("\n"); at >= 0; at = t.indexOf("\n", at + 1)) {
        b.lineEnds.push([b.nodes.length, at]);
        b.starts.push([b.nodes.length, at + 1]);
      }
      b.nodes.push(node);
    }
    return i < b.lineEnds.length;
  };
  // A fragment of line `line` of `pre`, units [from, to).
  const stretch = (pre, line, from, to) => {
    const b = blockOf(pre, Math.floor(line / kBlockLines));
    const i = line % kBlockLines;
    if (!(to > from) || !learn(b, i)) return null;
    const end = b.lineEnds[i];
    const locate = (units) => {
      let [ni, off] = b.starts[i];
      let left = units;
      while (ni < end[0] && left > b.nodes[ni].data.length - off) {
        left -= b.nodes[ni].data.length - off;
        ++ni;
        off = 0;
      }
      if (ni === end[0]) off = Math.min(off + left, end[1]);
      else off += left;
      return [ni, off];
    };
    const [sn, so] = locate(from);
    const [en, eo] = to === Infinity ? end : locate(to);
    const range = document.createRange();
    range.setStart(b.nodes[sn], so);
    range.setEnd(b.nodes[en], eo);
    // A held character's empty annotation goes with it.
    const after = b.nodes[en].nextSibling;
    if (eo === b.nodes[en].data.length && after && after.nodeName === "RT") {
      range.setEndAfter(after);
    }
    const fragment = range.cloneContents();
    for (const el of fragment.querySelectorAll("[id]")) el.removeAttribute("id");
    return fragment;
  };

  // ---- The window ----
  // Each row is a stretch of a line ({line, extra, part, from, upto}: units shown from the
  // row's start, or from `from` after a seek, up to `upto`), or text of the player's own
  // ({text, look}). The cursor's row is the last.
  let screen = [];
  let cursor = null; // the line and part the last record left the cursor on
  const lookClass = (look) => {
    const c = [];
    if (look % 16 !== 0) c.push("c" + (look % 16));
    if (look & kBold) c.push("b");
    if (look & 32) c.push("r");
    return c.join(" ");
  };
  const push = (row) => {
    screen.push(row);
    if (screen.length > rows) screen.shift();
  };
  // Text of the player's own: a newline goes down a row.
  const literal = (text, look) => {
    const parts = text.split("\n");
    parts.forEach((t, i) => {
      if (i > 0) push({ text: "", look });
      if (t.length === 0) return;
      const row = screen[screen.length - 1];
      if (!row || row.text === undefined) {
        screen[screen.length - 1] = { text: t, look };
      } else {
        row.text += t;
        row.look = look;
      }
    });
    cursor = null;
  };
  // The rows of the natural screen from just after `from` ({line, part}) to record k's cursor.
  const advance = (k) => {
    const line = lineAt[k];
    const extra = extraOf.has(k) ? extraOf.get(k) : -1;
    const part = partAt(line, extra, columnAt[k]);
    const units = unitsAt[k];
    const from = cursor;
    const same = from && from.line === line && from.part === part;
    if (!same && from && screen.length > 0) {
      const bottom = screen[screen.length - 1];
      if (bottom.line !== undefined) {
        bottom.upto = Infinity;
        if (bottom.line !== line) bottom.extra = -1;
      }
    }
    if (same) {
      const bottom = screen[screen.length - 1];
      bottom.upto = units;
      bottom.extra = extra;
    } else {
      const added = [];
      let l = line;
      let p = part;
      while (added.length < rows && !(from && l === from.line && p === from.part) && l >= 0) {
        const here = l === line;
        added.push({
          line: l, extra: here ? extra : -1, part: p, from: 0, upto: here ? units : Infinity,
        });
        if (p > 0) --p;
        else {
          --l;
          if (from && l < from.line) break;
          p = l >= 0 ? partsOf(l, -1) - 1 : 0;
        }
      }
      added.reverse();
      if (!from && screen.length > 0 && added.length > 0) {
        // Text after a seek's report starts on the row the report left empty.
        screen.pop();
      }
      for (const row of added) push(row);
    }
    cursor = { line, part };
  };

  // ---- Playback, as the viewer's main loop ----
  let next = 0; // the record the next pass reads
  let speed = kNormalSpeed;
  let timeout = 0;
  let delay = 0;
  let word = -1;
  let look = 0;
  let offset = 0;
  let waiting = false; // for a key, with no limit
  let playing = false;
  let timer = 0;
  let due = 0;
  let shown = "";

  const pass = () => {
    let read = false;
    if (next < n) {
      delay = delayOf(next, timeout);
      word = wordAt[next];
      look = lookAt[next];
      offset = ends[next];
      advance(next);
      ++next;
      read = true;
    } else {
      delay = timeout;
    }
    timeout = pace(speed, delay);
    if (offset === size || !read) {
      literal("\n**** END ***\n", look);
      return -1;
    }
    return timeout;
  };

  // Passes until one waits, in slices of kSliceMs at most so that the page stays responsive;
  // a pause already over (the page fell behind) is not waited for.
  const run = () => {
    timer = 0;
    waiting = false;
    const start = performance.now();
    for (let count = 1; ; ++count) {
      const wait = pass();
      if (wait < 0) {
        waiting = true;
        break;
      }
      if (wait > 0) {
        due += wait;
        const now = performance.now();
        if (due > now) {
          timer = setTimeout(run, due - now);
          break;
        }
      }
      if (count % 256 === 0 && performance.now() - start > kSliceMs) {
        timer = setTimeout(run, 0);
        break;
      }
    }
    render();
  };

  const stop = () => {
    if (timer) clearTimeout(timer);
    timer = 0;
  };
  // A key ends the wait: the next pass comes at once.
  const goOn = () => {
    stop();
    if (!playing) return;
    due = performance.now();
    run();
  };

  // The first record for which `holds`, which holds for every record after it too; or n.
  const firstRecord = (holds) => {
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (holds(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };

  const seek = (step) => {
    const from = offset;
    let target = from + step;
    if (target >= size) target = size;
    if (target <= 0) target = 0;
    look |= kBold;
    literal(`\n=============\nMoving from ${from} to file offset ${target}\n`, look);
    // The rest of the line landed in is thrown away.
    const lo = firstRecord((k) => ends[k] > target);
    const landing = target < size && lo < n ? ends[lo] : size;
    literal("Final offset after adjusting for newline: " +
            `${landing} (${landing - from})\n=============\n`, look);
    look &= ~kBold;
    offset = landing;
    next = target < size && lo < n ? lo + 1 : n;
    if (lo < n && target < size) {
      const line = lineAt[lo];
      const extra = extraOf.has(lo) ? extraOf.get(lo) : -1;
      const part = partAt(line, extra, columnAt[lo]);
      screen[screen.length - 1] = { line, extra, part, from: unitsAt[lo], upto: unitsAt[lo] };
      cursor = { line, part };
    }
  };

  // Playback from just after record k (-1: from the start), the screen as it stood then.
  const jump = (k) => {
    readReel();
    stop();
    screen = [];
    cursor = null;
    timeout = 0;
    delay = 0;
    word = -1;
    look = 0;
    offset = 0;
    for (let i = 0; i <= k; ++i) {
      delay = delayOf(i, timeout);
      timeout = pace(kNormalSpeed, delay);
    }
    if (k >= 0) {
      word = wordAt[k];
      look = lookAt[k];
      offset = ends[k];
      // The rows up to the cursor, as the records left them.
      cursor = { line: -1, part: 0 };
      advance(k);
    }
    next = k + 1;
    playing = true;
    section.classList.add("open");
    due = performance.now();
    run();
  };

  // ---- The status line ----
  const pad = (v, w) => String(v).padStart(w, " ");
  const statusText = () => {
    const share = size > 0 ? (BigInt(offset) * 100n) / BigInt(size) : 100n;
    const cmd = word >= 0 ? words[word] : "      ";
    return `${pad(offset, 7)}/${pad(size, 7)}/${pad(share, 2)}% Speed: ${speed} ` +
      `(5=normal,0=pause) Cmd: ${cmd} (${timeout}/${delay})`;
  };

  // ---- The page's controls ----
  const el = (name, props, ...children) => {
    const e = document.createElement(name);
    Object.assign(e, props);
    for (const c of children) e.append(c);
    return e;
  };
  const playButton = el("button", { type: "button", textContent: "Play" });
  const slower = el("button", { type: "button", textContent: "Slower", title: "Speed down (-)" });
  const faster = el("button", { type: "button", textContent: "Faster", title: "Speed up (+)" });
  const fromSelection = el("button", { type: "button", textContent: "Play from the selection" });
  const timeline = el("input", { type: "range", min: "0", max: "0", step: "any", value: "0" });
  timeline.setAttribute("aria-label", "Timeline");
  const marks = el("datalist", { id: "player-chapters" });
  timeline.setAttribute("list", "player-chapters");
  const window_ = el("pre", { className: "screen", tabIndex: 0 });
  window_.setAttribute("role", "application");
  window_.setAttribute("aria-label",
    "Player window: + and - or 0 to 9 set the speed, f F r R seek, q pauses, " +
    "any other key ends a pause");
  window_.style.width = `calc(${width}ch + 1em)`;
  window_.style.height = `${rows * 1.25 + 1}em`;
  const status = el("pre", { className: "status r" });
  status.setAttribute("aria-hidden", "true");
  status.style.width = `calc(${width}ch + 1em)`;
  const announce = el("p", { className: "announce" });
  announce.setAttribute("role", "status");
  announce.setAttribute("aria-live", "polite");
  const section = el("section", { className: "player" },
    el("div", { className: "controls" },
      playButton, slower, faster, timeline, marks, fromSelection),
    window_, status, announce);
  section.setAttribute("aria-label", "Player");
  // Over the page's corner, so that the transcript stays as it is; its window opens when it
  // first plays.
  document.body.append(section);
  const close = el("button", { type: "button", textContent: "Close" });
  section.firstChild.append(close);
  close.addEventListener("click", () => {
    playing = false;
    stop();
    section.classList.remove("open");
    render();
  });

  let announced = -Infinity;
  const render = () => {
    const out = document.createDocumentFragment();
    for (let r = 0; r < rows; ++r) {
      const row = screen[r];
      if (row) {
        if (row.text !== undefined) {
          out.append(el("span", { className: lookClass(row.look), textContent: row.text }));
        } else {
          const [start, end] = partRange(row.line, row.extra, row.part);
          const from = Math.max(start, row.from);
          const to = Math.min(end, row.upto);
          const pre = row.extra >= 0 ? extraPre : transcript;
          const f = pre ? stretch(pre, row.extra >= 0 ? row.extra : row.line, from, to) : null;
          if (f) out.append(f);
        }
      }
      if (r + 1 < rows) out.append("\n");
    }
    window_.replaceChildren(out);
    const text = statusText();
    if (text !== shown) {
      shown = text;
      status.textContent = `${kKeyHelp}\n${text}`;
      const now = performance.now();
      if (now - announced >= kAnnounceMs || !playing || waiting) {
        announce.textContent = text;
        announced = now;
      }
    }
    playButton.textContent = playing ? "Pause" : "Play";
    if (read && !dragging) timeline.value = String(times[Math.min(next, n)] || 0);
  };

  const act = (key) => {
    readReel();
    let step = 0;
    if (key === "+" || key === "=") ++speed;
    else if (key === "-") --speed;
    else if (key >= "0" && key <= "9") speed = Number(key);
    else if (key === "f") step = kSmallStep;
    else if (key === "F") step = kLargeStep;
    else if (key === "r") step = -kSmallStep;
    else if (key === "R") step = -kLargeStep;
    speed = Math.min(kMaxSpeed, Math.max(0, speed));
    if (step !== 0) seek(step);
    playing = true;
    section.classList.add("open");
    goOn();
    render();
  };

  window_.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey || e.key.length !== 1) return;
    e.preventDefault();
    if (e.key === "q" || e.key === "Q") {
      playing = false;
      stop();
      render();
      return;
    }
    act(e.key);
  });
  playButton.addEventListener("click", () => {
    if (playing) {
      playing = false;
      stop();
      render();
    } else if (next === 0 && screen.length === 0) {
      jump(-1);
    } else {
      playing = true;
      section.classList.add("open");
      goOn();
    }
    window_.focus();
  });
  slower.addEventListener("click", () => act("-"));
  faster.addEventListener("click", () => act("+"));

  // The first record at or after a time, and the first to reach a line of the transcript.
  const recordAt = (ms) => firstRecord((k) => times[k] >= ms);
  const recordOnLine = (line) => {
    let lo = firstRecord((k) => lineAt[k] >= line);
    // The first that shows something of it.
    while (lo < n && lineAt[lo] === line && unitsAt[lo] === 0) ++lo;
    return lo;
  };
  let dragging = false;
  timeline.addEventListener("input", () => {
    dragging = true;
    jump(recordAt(Number(timeline.value)) - 1);
    dragging = false;
  });

  // The transcript line a point of the page is on.
  const lineOf = (node, offset) => {
    let block = node.nodeType === Node.ELEMENT_NODE ? node : node.parentNode;
    while (block && block.parentNode !== transcript) block = block.parentNode;
    if (!block) return -1;
    const index = Array.prototype.indexOf.call(transcript.children, block);
    const b = blockOf(transcript, index);
    learn(b, Infinity);
    let line = 0;
    for (const [ni, i] of b.lineEnds) {
      const at = b.nodes[ni];
      const before = at === node
        ? i < offset
        : at.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING;
      if (!before) break;
      ++line;
    }
    return index * kBlockLines + line;
  };
  const playFromLine = (line) => {
    readReel();
    if (line < 0) return;
    jump(recordOnLine(line) - 1);
    section.scrollIntoView({ block: "nearest" });
    window_.focus();
  };
  const fromSelected = () => {
    const s = document.getSelection();
    if (s && s.rangeCount > 0) {
      const r = s.getRangeAt(0);
      playFromLine(lineOf(r.startContainer, r.startOffset));
    }
  };
  fromSelection.addEventListener("click", fromSelected);
  transcript.addEventListener("dblclick", fromSelected);

  // Beside each chapter of the list, a button that plays from it.
  document.querySelectorAll("nav ol > li").forEach((item, i) => {
    // Its sign comes from the style sheet, so that the list's text stays the chapters'.
    const b = el("button", { type: "button", className: "from" });
    b.setAttribute("aria-label", `Play chapter ${i + 1} from here`);
    b.addEventListener("click", () => {
      readReel();
      if (i >= chapters.length) return;
      jump(chapters[i] - 1);
      section.scrollIntoView({ block: "nearest" });
      window_.focus();
    });
    item.prepend(b);
  });

  render();
  // Once the page is open and idle.
  addEventListener("load", () => idle(readIdle));
  // For tests and the curious: the player's state, read only.
  window.vorlanPlayer = {
    status: statusText,
    rows: () => window_.textContent.split("\n"),
    jump,
    act,
    pace,
    // Each record's delay and timeout, played from the start at one speed.
    paced: (speed) => {
      readReel();
      const out = [];
      let last = 0;
      for (let k = 0; k < n; ++k) {
        const d = delayOf(k, last);
        last = pace(speed, d);
        out.push([d, last]);
      }
      return out;
    },
  };
})();
