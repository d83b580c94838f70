# Prints the entries of one tag of a compound index as Perl's XBase::Index
# reads them, in its key order: "key|record" per line. Arguments: the index
# file, the tag, and the key type (C character, N numeric, D date).
use strict;
use warnings;
use XBase::Index;

my ($file, $tag, $type) = @ARGV;
my $index = XBase::Index->new($file, tag => $tag, type => $type) or die XBase::Index->errstr;
$index->prepare_select;
while (my ($key, $rec) = $index->fetch) {
  if ($type eq 'N') { $key = sprintf('%.4f', $key); }
  else { $key =~ s/ +$//; }
  print "$key|$rec\n";
}
