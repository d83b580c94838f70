# Prints every record of a table as Perl's XBase reads it, in the same
# normalised form as dbfread_dump.py (not-deleted rows first).
use strict;
use warnings;
use XBase;

my $table = XBase->new(name => $ARGV[0]) or die XBase->errstr;
my @names = $table->field_names;
my @types = map { $table->field_type($_) } @names;
my (@live, @gone);
for my $i (0 .. $table->last_record) {
  my @r = $table->get_record($i);
  die $table->errstr unless @r;
  my $deleted = shift @r;
  my @out = ($deleted ? 1 : 0);
  for my $k (0 .. $#names) {
    my ($t, $v) = ($types[$k], $r[$k]);
    my $s = '';
    if (defined $v) {
      if ($t eq 'N' || $t eq 'F') { $s = ($v =~ /\S/) ? sprintf('%.4f', $v) : ''; }
      elsif ($t eq 'D') { $s = $v; $s =~ s/\s+$//; }
      elsif ($t eq 'M') { $s = unpack('H*', $v); }
      else { $v =~ s/ +$//; $s = unpack('H*', $v); }
    }
    push @out, "$names[$k]=$s";
  }
  push @{$deleted ? \@gone : \@live}, join('|', @out);
}
print "$_\n" for @live, @gone;
