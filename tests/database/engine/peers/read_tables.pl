# Reads every record, memos included, of the table t.dbf in each folder
# given, with Perl's XBase, as an outside program reads a table while
# another one writes it. Prints "FOLDER ok ROWS" or "FOLDER error: WHAT".
use strict;
use warnings;
use XBase;

for my $folder (@ARGV) {
  my $table = XBase->new(name => "$folder/t.dbf");
  if (!$table) { print "$folder error: ", XBase->errstr, "\n"; next; }
  my $rows = 0;
  my $error = '';
  for my $i (0 .. $table->last_record) {
    my @r = $table->get_record($i);
    if (!@r) { $error = $table->errstr; last; }
    ++$rows;
  }
  $table->close;
  print $error ? "$folder error: $error\n" : "$folder ok $rows\n";
}
