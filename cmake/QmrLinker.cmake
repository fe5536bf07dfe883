# lld links the large test programs several times faster than ld.bfd, and a
# cold build links some thirty of them per tree; ld.bfd stays when lld is
# missing.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QMR_HAVE_LLD)
if(QMR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
