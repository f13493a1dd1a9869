"""The programs' fixed messages that more than one test expects."""


def input_as_output(name):
    """What a program says when the output it is given is its input."""
    return b'Error opening output file "%s": it is the input file\n' % name.encode()


def input_is_standard_output(program, name):
    """What rawcopy or vorlan-replay says when standard output would write into its input."""
    if program == "rawcopy":
        return b"rawcopy: %s: it is standard output\n" % name.encode()
    return b'Error opening input file "%s": it is standard output\n' % name.encode()
