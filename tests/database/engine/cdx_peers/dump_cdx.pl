#!/usr/bin/perl
# Prints the rows of a table in the order of one tag of its compound index,
# as Perl's XBase reads them: one line per row, the given fields joined by "|".
#   dump_cdx.pl TABLE.dbf INDEX.cdx TAG FIELD...            every row in tag order
#   dump_cdx.pl --from=VALUE TABLE.dbf INDEX.cdx TAG FIELD... rows from the first key >= VALUE
use strict;
use warnings;
use XBase;

my $from;
if (@ARGV && $ARGV[0] =~ /^--from=(.*)$/s) { $from = $1; shift @ARGV; }
my ($dbf, $cdx, $tag, @fields) = @ARGV;
die "usage: $0 [--from=VALUE] TABLE.dbf INDEX.cdx TAG FIELD...\n" unless @fields;
my $table = XBase->new($dbf) or die XBase->errstr . "\n";
my $cur = $table->prepare_select_with_index([$cdx, $tag], @fields) or die $table->errstr . "\n";
$cur->find_eq($from) if defined $from;
while (my @row = $cur->fetch) {
  print join("|", map { defined $_ ? $_ : "" } @row), "\n";
}
