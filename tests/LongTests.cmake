# Tests that run for minutes start first, so that the many short tests fill
# the other cores around them instead of one long test running alone at the
# end. CTest starts the tests of highest COST first. The costs are rough
# seconds in a normal build on a loaded machine. This file runs inside CTest,
# where if(TEST) does not see the tests, and where a name missing from this
# build is passed over without a word.
set(tw6_long_tests
  "ZovRudodRobustness/6106" 120
  "ZovRudodRobustness/6107" 120
  "ZovRudodEndToEnd" 45
  "ZovRudodMemoryLimits" 100
  "ZovRudodMemoryLimitsLibrary" 100
  # Each fails every allocation of its step in turn: hundreds of runs.
  "AllocationFailureTest.ASaveOfAnOpenedLibraryIsAnsweredAtEveryAllocation" 60
  "AllocationFailureTest.AnOpenOpensWholeOrSaysTheMemoryRanOutAtEveryAllocation" 60
  "AllocationFailureTest.AnImportIsAnsweredAtEveryAllocation" 60
  "AllocationFailureTest.APaintIsDrawnOrHeldAtEveryAllocation" 30
  # A process of its own for each allocation of a save, every eighth
  # allocation a case.
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/0" 100
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/1" 100
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/2" 100
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/3" 100
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/4" 100
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/5" 100
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/6" 100
  "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/7" 100
  # A zovmaker run for each allocation of a run.
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/ImportWav" 120
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/ImportAiff" 120
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/ImportFlac" 120
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/ImportOggVorbis" 120
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/ImportChainedOgg" 120
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/ImportVorbisInWave" 120
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/ImportMp3" 120
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/OpenAndSaveZov6Share0" 75
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/OpenAndSaveZov6Share1" 75
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/OpenAndSaveZov6Share2" 75
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/OpenAndSaveZov6Share3" 75
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/OpenAndSaveZov6Share4" 75
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/OpenAndSaveZov6Share5" 75
  "Runs/ZovmakerAllocationFailure.EveryAllocationThatFailsIsAnswered/OpenLegacy" 20
  "HitDecodeTest.ADecodeCutAtTheBudgetEndsOnAWholeFrame" 30
  "LegacyDamageSweep.EveryByteFlipOfVersion35" 20
  "ScenesProgram.WritesOnePngPerScene" 20
  "FirstFailureRun.AnswersAsALoopWouldOnAnyNumberOfWorkers" 18
  "AudioReaderTest.MonoFileExactlyAtTheLimitIsRead" 18
  # A quarter of a gigabyte of reply: several times longer under the
  # sanitizers than anything else of the tool's.
  "ZovmakerStops.TheReplyStopsGrowingAtItsLimit" 100
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenSortSave_35to185MB" 22
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenSortSave_210to360MB" 28
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenSortSave_385to560MB" 31
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Open24BitSetInfoSave_35to185MB" 23
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Open24BitSetInfoSave_210to285MB" 55
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Open24BitSetInfoSave_310to385MB" 51
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Open24BitSetInfoSave_410to485MB" 55
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Open24BitSetInfoSave_510to560MB" 45
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Import16BitWavSave_35to185MB" 14
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Import16BitWavSave_210to360MB" 22
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Import16BitWavSave_385to560MB" 31
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Import24BitWavSave_35to185MB" 16
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Import24BitWavSave_210to360MB" 24
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/Import24BitWavSave_385to560MB" 26
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/ImportFlacOggMp3Save_35to185MB" 15
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/ImportFlacOggMp3Save_210to360MB" 22
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/ImportFlacOggMp3Save_385to560MB" 23
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenLegacySave_35to185MB" 19
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenLegacySave_210to360MB" 28
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenLegacySave_385to560MB" 31
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenImportEditEverySampleSave_35to185MB" 28
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenImportEditEverySampleSave_210to285MB" 46
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenImportEditEverySampleSave_310to385MB" 43
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenImportEditEverySampleSave_410to485MB" 50
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenImportEditEverySampleSave_510to560MB" 31
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenManySamplesSort_35to185MB" 14
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenManySamplesSort_210to360MB" 6
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenManySamplesSort_385to560MB" 7
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenFlacSetInfoSave_35to185MB" 28
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenFlacSetInfoSave_210to360MB" 22
  "Recipe/ZovmakerAddressSpaceLimit.EveryRunEndsWithItsReply/OpenFlacSetInfoSave_385to560MB" 25
  "ZovmakerSave.AKilledSaveLeavesTheOldFileOrTheNewOne" 14
  # A run of zovmaker for each open and each read of a working copy.
  "ZovmakerReadFailure.AWorkingCopyWhoseReadsFailAfterTheOpenIsNamedWithTheCause" 20
  "LegacyDamageSweep.EveryByteFlipOfVersion32" 11
  "LegacyDamageSweep.EveryByteFlipOfVersion33" 11
  "LegacyDamageSweep.EveryByteFlipOfVersion34" 11
  "AudioReaderTest.SizeLimitOnTheDeclaredLength" 9
  # Tens of thousands of folders, one inside the next: removing them is
  # most of the time, on a disk that discards what is freed.
  "ImportWalk.AnyDepthIsWalkedWithinTheStackAndDescriptorsOfEitherProgram" 45
  "ZovmakerImport.ATreeTwentyThousandFoldersDeepIsImportedWhole" 45)
# The two largest legacy files are swept in eight interleaved parts each.
foreach(tw6_part RANGE 7)
  list(APPEND tw6_long_tests
    "Interleaved/LegacyDamageSweepPart.EveryByteFlipOfVersion40/${tw6_part}" 35
    "Interleaved/LegacyDamageSweepPart.EveryByteFlipOfVersion40LegacyProps/${tw6_part}" 35)
endforeach()
while(tw6_long_tests)
  list(POP_FRONT tw6_long_tests tw6_test tw6_cost)
  set_tests_properties("${tw6_test}" PROPERTIES COST ${tw6_cost})
endwhile()

# Rendering every scene is one process that draws them all; under the
# sanitizers on a loaded machine it takes minutes, not the GUI tests' usual two.
set_tests_properties("ScenesProgram.WritesOnePngPerScene" PROPERTIES TIMEOUT 900)

# The allocation-failure runs: minutes on a loaded machine, more under the
# sanitizers, not the GUI tests' usual two.
set(tw6_allocation_failure_tests
  "AllocationFailureTest.ASaveOfAnOpenedLibraryIsAnsweredAtEveryAllocation"
  "AllocationFailureTest.AnOpenOpensWholeOrSaysTheMemoryRanOutAtEveryAllocation"
  "AllocationFailureTest.AnImportIsAnsweredAtEveryAllocation"
  "AllocationFailureTest.APaintIsDrawnOrHeldAtEveryAllocation")
foreach(tw6_kind Wav Aiff Flac OggVorbis ChainedOgg VorbisInWave Mp3)
  list(APPEND tw6_allocation_failure_tests "Kinds/ImportOfEachKind.IsAnsweredAtEveryAllocation/${tw6_kind}")
endforeach()
foreach(tw6_share RANGE 7)
  list(APPEND tw6_allocation_failure_tests "EveryEighthAllocation/FreshProcessSave.EveryAllocationOfAFirstSaveIsAnswered/${tw6_share}")
endforeach()
foreach(tw6_test ${tw6_allocation_failure_tests})
  set_tests_properties("${tw6_test}" PROPERTIES TIMEOUT 1200)
endforeach()

# Replays of files that once hung a decoder: each has a watchdog of its own
# (120 s) that fails it; CTest's limit lies above it, in case the watchdog
# itself is stuck.
foreach(tw6_test "AudioReaderTest.HostileWavAndAiffFilesEndQuickly"
                 "ZovmakerOutsideInput.HostileWavAndAiffFilesEndAndAreListed")
  set_tests_properties("${tw6_test}" PROPERTIES TIMEOUT 300)
endforeach()
