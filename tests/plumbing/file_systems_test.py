"""The programs given an output that holds the file system their input lies on, or that is
their input seen through an overlay mount: the block device of an ext4 file system holding
the movie (under another node too), the image behind that loop device, the whole disk whose
partition holds it, a mapped device over it or under it (where device-mapper is there); the
other way round, a device read into a file on its own file system, new or there; and
a file of an overlay mount and the same file in its upper or lower layer, both ways round,
for an overlay named by absolute folders and one named relative to where it was mounted.
Every program that can reach the output is tried: the converters' OUT, rawcopy's and
vorlan-replay's standard output. Each is refused with status 1 and a message naming the
file, and the images, the movie and every layer's file are compared byte for byte after each
run; at the end each file system is checked with fsck.ext4 -n.

Usage: file_systems_test.py BINDIR
Needs root, loop devices, mkfs.ext4 and an overlay mount; exits 77 (skipped) with the reason
where the machine has none, 1 under CI=true. Device-mapper is tried where the kernel has it.
"""
import os
import resource
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

from support.messages import input_as_output as refused, input_is_standard_output
from support.tools import skip
from support.waiting import wait_for

CONVERTERS = ("vorlan-totext", "vorlan-tohtml", "vorlan-tocast")
STDOUT_PROGRAMS = ("rawcopy", "vorlan-replay")  # refuse a standard output that holds the input
MOVIE = b"".join(b"line %03d of the movie\n" % i for i in range(200))
OTHER = b"line another movie\n" * 100
IMAGE_SIZE = 8 << 20
SECTOR = 512
PARTITION = (2048, (IMAGE_SIZE // SECTOR) - 2048)


def capped():
    """A program that writes its input into itself would grow it until the disk is full: a
    file it writes stops growing at 64 MiB instead (the write fails, or SIGXFSZ ends it)."""
    limit = 64 << 20
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Machine:
    """The loop devices, mounts and mapped devices made for the run, undone at the end
    whatever happens; and the failures seen."""

    def __init__(self, scratch, bindir):
        self.scratch = scratch
        self.bindir = bindir
        self.loops = []
        self.mounts = []
        self.mapped = []
        self.failures = []

    def sh(self, argv, stdout=subprocess.PIPE, **kw):
        return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=60, **kw)

    def loop(self, image, partitions=False):
        r = self.sh(["losetup", "-f", "--show", *(["-P"] if partitions else []), image], text=True)
        if r.returncode != 0:
            return None
        self.loops.append(r.stdout.strip())
        return self.loops[-1]

    def mount(self, argv, target, **kw):
        os.makedirs(target, exist_ok=True)
        r = self.sh(["mount", *argv, target], **kw)
        if r.returncode == 0:
            self.mounts.append(target)
        return r.returncode == 0

    def unmount(self, target):
        if self.sh(["umount", target]).returncode != 0:
            self.sh(["umount", "-l", target])
        self.mounts.remove(target)

    def node(self, name, dev):
        """A block node of our own for device number `dev`."""
        path = os.path.join(self.scratch, name)
        os.mknod(path, stat.S_IFBLK | 0o600, dev)
        return path

    def close(self):
        for target in reversed(self.mounts[:]):
            self.unmount(target)
        for name in reversed(self.mapped):
            self.sh(["dmsetup", "remove", "--retry", name])
        for device in reversed(self.loops):
            self.sh(["losetup", "-d", device])

    def prog(self, name):
        return os.path.join(self.bindir, name)

    def expect(self, what, r, err, kept):
        if (r.returncode, r.stderr) != (1, err):
            self.failures.append(f"{what}: status {r.returncode}, {r.stderr[:160]!r}")
        for path, want in kept.items():
            if read(path) != want:
                self.failures.append(f"{what}: {path} changed")

    def refused_everywhere(self, movie, out, kept, append=False, others=True):
        """`movie` into `out` by every program that can write it; `kept`: files that must
        not change. Standard output is opened without emptying anything: at its start, or
        appending. With `others`, rawcopy is given another file first, which it must not
        write either: the output would destroy the movie whatever went into it."""
        for prog in CONVERTERS:
            argv = [self.prog(prog), movie, out]
            self.expect(argv, self.sh(argv, preexec_fn=capped), refused(out), kept)
        other = os.path.join(self.scratch, "other")
        for prog in STDOUT_PROGRAMS:
            message = input_is_standard_output(prog, movie)
            for argv in ([self.prog(prog), movie], [self.prog(prog), other, movie]):
                if len(argv) > 2 and (prog == "vorlan-replay" or not others):
                    continue  # it plays one movie
                fd = os.open(out, os.O_WRONLY | (os.O_APPEND if append else 0))
                try:
                    r = self.sh(argv, stdout=fd, preexec_fn=capped)
                finally:
                    os.close(fd)
                self.expect(f"{argv} > {out}", r, message, kept)


def ext4(machine, image, device, mnt):
    """An ext4 file system on `device` holding the movie, mounted read-only at `mnt` so that
    nothing but the programs could change its image; the movie's path."""
    r = machine.sh(["mkfs.ext4", "-q", "-F", device])
    if r.returncode != 0:
        machine.failures.append(f"mkfs.ext4 {device}: {r.stderr!r}")
        return None
    if not machine.mount([device], mnt):
        return None
    movie = os.path.join(mnt, "movie")
    with open(movie, "wb") as f:
        f.write(MOVIE)
    machine.unmount(mnt)
    return movie if machine.mount(["-o", "ro", device], mnt) else None


def partitioned(path):
    """A disk image with one partition, which starts 1 MiB in."""
    image = bytearray(IMAGE_SIZE)
    image[0x1BE:0x1CE] = struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x83, b"\0\0\0", *PARTITION)
    image[510:512] = b"\x55\xaa"
    with open(path, "wb") as f:
        f.write(image)


def sysfs_node(machine, name, device):
    """A node of our own for a device the kernel lists (a partition may come a moment late)."""
    dev = os.path.join("/sys/class/block", os.path.basename(device), "dev")
    wait_for(f"{dev}", lambda: os.path.exists(dev))
    with open(dev) as f:
        major, minor = (int(n) for n in f.read().split(":"))
    return machine.node(name, os.makedev(major, minor))


def block_devices(machine):
    """The file system's own device, the image behind it, a disk and its partition, mapped
    devices. Returns a reason to skip, or None."""
    s = machine.scratch
    image = os.path.join(s, "fs.img")
    with open(image, "wb") as f:
        f.truncate(IMAGE_SIZE)
    loop = machine.loop(image)
    if loop is None:
        return "no loop device here"
    movie = ext4(machine, image, loop, os.path.join(s, "fs"))
    if movie is None:
        return "no ext4 mount here"
    alias = sysfs_node(machine, "fs-alias", loop)
    kept = {image: read(image), movie: MOVIE}
    for out in (loop, alias, image):
        machine.refused_everywhere(movie, out, kept)
    machine.refused_everywhere(movie, image, kept, append=True)

    # The other way round: the device read, a file on its file system written (mounted
    # for writing; a new file must not even be made).
    image_rw = os.path.join(s, "rw.img")
    with open(image_rw, "wb") as f:
        f.truncate(IMAGE_SIZE)
    loop_rw = machine.loop(image_rw)
    mnt_rw = os.path.join(s, "rwfs")
    if machine.sh(["mkfs.ext4", "-q", "-F", loop_rw]).returncode != 0 or \
            not machine.mount([loop_rw], mnt_rw):
        return "no ext4 mount here"
    kept_rw = {os.path.join(mnt_rw, "kept"): OTHER}
    with open(os.path.join(mnt_rw, "kept"), "wb") as f:
        f.write(OTHER)
    new = os.path.join(mnt_rw, "new")
    for prog in CONVERTERS:
        for out in (new, os.path.join(mnt_rw, "kept")):
            argv = [machine.prog(prog), loop_rw, out]
            machine.expect(argv, machine.sh(argv, preexec_fn=capped), refused(out), kept_rw)
            if os.path.exists(new):
                machine.failures.append(f"{argv}: {new} made")
                os.unlink(new)
    for prog in STDOUT_PROGRAMS:
        message = input_is_standard_output(prog, loop_rw)
        fd = os.open(os.path.join(mnt_rw, "kept"), os.O_WRONLY | os.O_APPEND)
        try:
            r = machine.sh([machine.prog(prog), loop_rw], stdout=fd, preexec_fn=capped)
        finally:
            os.close(fd)
        machine.expect(f"{prog} {loop_rw} >> kept", r, message, kept_rw)

    # The file system on a partition: its disk, and the disk's image.
    disk = os.path.join(s, "disk.img")
    partitioned(disk)
    whole = machine.loop(disk, partitions=True)
    name = os.path.basename(whole)
    if not os.path.exists(f"/sys/class/block/{name}/{name}p1") and shutil.which("partx"):
        machine.sh(["partx", "-a", whole])
    if not os.path.exists(f"/sys/class/block/{name}/{name}p1"):
        return "the loop device shows no partitions here"
    p1 = sysfs_node(machine, "p1", f"{whole}p1")
    movie_p1 = ext4(machine, disk, p1, os.path.join(s, "p1fs"))
    if movie_p1 is None:
        return "no ext4 mount on a partition here"
    kept_p1 = {disk: read(disk), movie_p1: MOVIE}
    for out in (whole, p1, disk):
        machine.refused_everywhere(movie_p1, out, kept_p1)

    # Mapped devices: over the file system's device, and under a file system of their own.
    if not shutil.which("dmsetup") or machine.sh(["dmsetup", "version"]).returncode != 0:
        print("device-mapper is not in this kernel: mapped devices not tried")
        return None
    sectors = IMAGE_SIZE // SECTOR
    mapped = f"vorlan-test-{os.getpid()}"
    r = machine.sh(["dmsetup", "create", mapped, "--table", f"0 {sectors} linear {loop} 0"])
    if r.returncode != 0:
        print(f"device-mapper refused a mapping: {r.stderr!r}; mapped devices not tried")
        return None
    machine.mapped.append(mapped)
    over = machine.node("mapped-over", os.stat(f"/dev/mapper/{mapped}").st_rdev)
    machine.refused_everywhere(movie, over, kept)
    under_image = os.path.join(s, "under.img")
    with open(under_image, "wb") as f:
        f.truncate(IMAGE_SIZE)
    under = machine.loop(under_image)
    stacked = f"{mapped}-fs"
    r = machine.sh(["dmsetup", "create", stacked, "--table", f"0 {sectors} linear {under} 0"])
    if r.returncode != 0:
        machine.failures.append(f"dmsetup create {stacked}: {r.stderr!r}")
        return None
    machine.mapped.append(stacked)
    stacked_node = machine.node("mapped-fs", os.stat(f"/dev/mapper/{stacked}").st_rdev)
    movie_dm = ext4(machine, under_image, stacked_node, os.path.join(s, "dmfs"))
    if movie_dm is None:
        return None
    kept_dm = {under_image: read(under_image), movie_dm: MOVIE}
    for out in (under, under_image):
        machine.refused_everywhere(movie_dm, out, kept_dm)
    return None


def overlays(machine):
    """A file of an overlay and the same file in a layer: only in the upper layer, only in the
    lower, and copied up from the lower (where the overlay shows the lower file's inode
    number, not the upper's). Returns a reason to skip, or None."""
    for named in ("absolute", "relative"):
        top = os.path.join(machine.scratch, named)
        layers = {n: os.path.join(top, n) for n in ("lower", "upper", "work", "merged")}
        for folder in layers.values():
            os.makedirs(folder)
        contents = {}
        for layer, name in (("lower", "m"), ("upper", "u"), ("lower", "c")):
            contents[name] = MOVIE + name.encode() * 10 + b"\n"
            with open(os.path.join(layers[layer], name), "wb") as f:
                f.write(contents[name])
        option = ",".join(f"{key}dir={layers[key] if named == 'absolute' else key}"
                          for key in ("lower", "upper", "work"))
        if not machine.mount(["-t", "overlay", "overlay", "-o", option], layers["merged"],
                             cwd=top):
            return "no overlay mount here"
        # Copied up: written through the overlay, then put back as it was.
        with open(os.path.join(layers["merged"], "c"), "r+b") as f:
            f.write(contents["c"][:1])
        merged = {n: os.path.join(layers["merged"], n) for n in contents}
        pairs = [(merged["m"], os.path.join(layers["lower"], "m")),
                 (merged["u"], os.path.join(layers["upper"], "u")),
                 (merged["c"], os.path.join(layers["upper"], "c"))]
        kept = {path: read(path) for pair in pairs for path in pair}
        kept[os.path.join(layers["lower"], "c")] = contents["c"]
        for a, b in pairs:
            for movie, out in ((a, b), (b, a)):
                # rawcopy copies a file before the movie where it is told to: the output,
                # one file with the movie, destroys nothing but the movie.
                machine.refused_everywhere(movie, out, kept, append=True, others=False)
                machine.refused_everywhere(movie, out, kept, others=False)
    return None


def main() -> int:
    bindir = sys.argv[1]
    missing = [p for p in ("losetup", "mount", "mkfs.ext4", "fsck.ext4") if not shutil.which(p)]
    if os.geteuid() != 0:
        return skip("loop devices and mounts need root")
    if missing:
        return skip(f"{' '.join(missing)} not found (packages mount, e2fsprogs)")
    with tempfile.TemporaryDirectory(prefix="vorlan-fs-") as scratch:
        machine = Machine(scratch, bindir)
        with open(os.path.join(scratch, "other"), "wb") as f:
            f.write(OTHER)
        try:
            reason = block_devices(machine) or overlays(machine)
            # Each file system whole after all that.
            checked = [m for m in machine.mounts if m.endswith("fs")]
            devices = {}
            for line in read("/proc/self/mounts").decode().splitlines():
                source, target = line.split(" ")[:2]
                if target in checked:
                    devices[target] = source
            for target in checked:
                machine.unmount(target)
                r = machine.sh(["fsck.ext4", "-n", devices[target]])
                if r.returncode != 0:
                    machine.failures.append(f"fsck.ext4 -n {devices[target]}: {r.stdout!r}")
        finally:
            machine.close()
    for f in machine.failures:
        print(f, file=sys.stderr)
    if machine.failures:
        return 1
    return skip(reason) if reason else 0


if __name__ == "__main__":
    sys.exit(main())
