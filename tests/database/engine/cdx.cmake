# Tests of the compound index module.
