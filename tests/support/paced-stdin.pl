#!/usr/bin/perl
# Runs a program with its standard input paced, for tests: at most BYTES_PER_SECOND
# of what arrives here are passed on each second. Put in front of ssh, it makes
# a transfer last seconds however fast the disk is, while it still ends by
# itself. Exits with the program's status, as soon as the program has ended.
#   paced-stdin.pl BYTES_PER_SECOND PROGRAM [ARGUMENT...]
use strict;
use warnings;
use POSIX ":sys_wait_h";

my $rate = shift @ARGV;
die "usage: paced-stdin.pl BYTES_PER_SECOND PROGRAM [ARGUMENT...]\n" unless $rate && @ARGV;

pipe(my $from, my $to) or die "pipe: $!\n";
my $pid = fork() // die "fork: $!\n";
if ($pid == 0) {
    close $to;
    open(STDIN, "<&", $from) or die "stdin: $!\n";
    close $from;
    exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!\n";
}
close $from;
$SIG{PIPE} = "IGNORE";

sub finish {
    exit($? & 127 ? 128 + ($? & 127) : $? >> 8);
}

my $open = 1;
while (1) {
    # The program may end while its input is still open (ssh when the remote
    # side is done): this one ends with it.
    finish() if waitpid($pid, WNOHANG) == $pid;
    if (!$open) {
        waitpid($pid, 0);
        finish();
    }
    my $ready = '';
    vec($ready, fileno(STDIN), 1) = 1;
    next unless select($ready, undef, undef, 0.1) > 0;
    my $count = sysread(STDIN, my $chunk, 65536);
    if (!$count) {
        close $to;
        $open = 0;
        next;
    }
    for (my $done = 0; $open && $done < $count;) {
        my $written = syswrite($to, $chunk, $count - $done, $done);
        if (!defined $written) {
            close $to;
            $open = 0;
        } else {
            $done += $written;
        }
    }
    select(undef, undef, undef, $count / $rate);
}
